// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace testsupport {

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &)             = delete;
    TempDir & operator=(const TempDir &) = delete;

    const std::string & path() const { return path_; }
    std::string operator/(const std::string & name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFileOrEmpty(const std::string & path);
void WriteFile(const std::string & path, const std::string & content);

} // namespace testsupport
