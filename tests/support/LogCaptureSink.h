// A spdlog sink that keeps every message it is given (level and formatted text,
// without the pattern), for tests that check what a component logged.
#pragma once

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct CapturedLine
{
    spdlog::level::level_enum level;
    std::string text;
};

class LogCaptureSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::vector<CapturedLine> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg & msg) override
    {
        lines_.push_back({ msg.level, std::string(msg.payload.data(), msg.payload.size()) });
    }
    void flush_() override {}

private:
    std::vector<CapturedLine> lines_;
};

// A logger named `name`, registered with spdlog, at `level`, writing only to `sink`.
inline std::shared_ptr<spdlog::logger> MakeCapturingLogger(const std::string & name, std::shared_ptr<LogCaptureSink> sink,
                                                           spdlog::level::level_enum level = spdlog::level::trace)
{
    spdlog::drop(name);
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    logger->set_level(level);
    spdlog::register_logger(logger);
    return logger;
}

} // namespace testsupport
