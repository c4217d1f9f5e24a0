// A private directory for the fuzz targets that must go through a file: made
// once per process under $TMPDIR (or /tmp), removed when the process exits.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

inline const std::string & TempDir()
{
    // Never destroyed, so that the exit handler still finds it.
    static const std::string * directory = [] {
        const char * tmp    = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavru_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(TempDir(), ignored);
        });
        return new std::string(pattern);
    }();
    return *directory;
}

} // namespace fuzzsupport
