// A spdlog logger that keeps its lines in memory, for tests that check what a
// component logged. As the default logger it also receives every line of the
// loggers LoggerFactory hands out before the named loggers are set up.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LogCapture
{
public:
    explicit LogCapture(const std::string & name = "capture", bool asDefaultLogger = true);
    ~LogCapture();

    std::shared_ptr<spdlog::logger> logger() const { return logger_; }
    // Each line as "<level>: <message>", level as spdlog names it ("info", "warning", ...).
    std::vector<std::string> Lines() const;
    bool Contains(const std::string & fragment) const;
    // All lines joined, for assertions that no line carries a text.
    std::string Joined() const;
    void Clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::logger> previousDefault_;
};

} // namespace testsupport
