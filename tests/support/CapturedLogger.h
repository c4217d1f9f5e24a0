// Test helper: registers a named spdlog logger that writes into memory, so a
// test can read what a component logged through LoggerFactory::GetLogger(name).
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

class CapturedLogger
{
public:
    // Replaces any logger of that name for the lifetime of this object; level trace, pattern "[%l] %v".
    explicit CapturedLogger(const std::string & name);
    ~CapturedLogger();

    CapturedLogger(const CapturedLogger &)             = delete;
    CapturedLogger & operator=(const CapturedLogger &) = delete;

    std::string text() const;
    std::vector<std::string> lines() const;
    void clear();

private:
    std::string name_;
    std::shared_ptr<std::ostringstream> stream_;
    std::shared_ptr<spdlog::logger> logger_;
};
