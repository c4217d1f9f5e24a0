// Test helpers for code that logs through spdlog: a sink that keeps every line
// it receives, installed as the default logger for a test's lifetime, and a
// private temporary folder removed at the end of the test.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct CapturedLine
{
    spdlog::level::level_enum level;
    std::string text;
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex>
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

// Makes a capturing logger spdlog's default until destroyed.
class LogCapture
{
public:
    LogCapture() : sink_(std::make_shared<CaptureSink>()), previous_(spdlog::default_logger())
    {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture()
    {
        if (previous_)
            spdlog::set_default_logger(previous_);
    }
    LogCapture(const LogCapture &)             = delete;
    LogCapture & operator=(const LogCapture &) = delete;

    std::vector<CapturedLine> Lines() { return sink_->Lines(); }

    // How many lines at `level` contain `fragment`.
    size_t Count(spdlog::level::level_enum level, const std::string & fragment)
    {
        auto lines = Lines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const CapturedLine & line) {
            return line.level == level && line.text.find(fragment) != std::string::npos;
        }));
    }
    size_t CountAtLeast(spdlog::level::level_enum level)
    {
        auto lines = Lines();
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const CapturedLine & line) { return line.level >= level; }));
    }
    bool Has(spdlog::level::level_enum level, const std::string & fragment) { return Count(level, fragment) > 0; }

private:
    std::shared_ptr<CaptureSink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        const char * base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tavru-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = buffer.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &)             = delete;
    TempDir & operator=(const TempDir &) = delete;

    const std::string & Path() const { return path_; }
    std::string Sub(const std::string & relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

} // namespace testsupport
