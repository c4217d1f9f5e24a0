/*
 * Collects log lines in a vector inside a custom sink, fed by a logger that can take over as
 * spdlog's default. The base sink holds its mutex during a write; reading and clearing take the
 * same mutex, and readers get a copy, so a test can look at the lines while other threads log.
 */
#include "ControllerLogCapture.h"

namespace testsupport {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::vector<std::string> Snapshot()
    {
        std::lock_guard<std::mutex> lock(base_sink<std::mutex>::mutex_);
        return lines_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(base_sink<std::mutex>::mutex_);
        lines_.clear();
    }

protected:
    // Called with mutex_ already held by the base sink, so locking here again would deadlock.
    void sink_it_(const spdlog::details::log_msg & msg) override
    {
        const auto level = spdlog::level::to_string_view(msg.level);
        // The payload is a view with no terminating null, so it is copied by length.
        lines_.push_back(std::string(level.data(), level.size()) + ": " + std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

LogCapture::LogCapture(const std::string & name, bool asDefaultLogger) :
    sink_(std::make_shared<Sink>()), logger_(std::make_shared<spdlog::logger>(name, sink_))
{
    logger_->set_level(spdlog::level::trace);
    if (asDefaultLogger)
    {
        previousDefault_ = spdlog::default_logger();
        spdlog::set_default_logger(logger_);
    }
}

LogCapture::~LogCapture()
{
    // Null when the default logger was left alone; then there is nothing to put back.
    if (previousDefault_)
        spdlog::set_default_logger(previousDefault_);
}

std::vector<std::string> LogCapture::Lines() const
{
    return sink_->Snapshot();
}

bool LogCapture::Contains(const std::string & fragment) const
{
    for (const auto & line : Lines())
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

std::string LogCapture::Joined() const
{
    std::string all;
    for (const auto & line : Lines())
        all += line + "\n";
    return all;
}

void LogCapture::Clear()
{
    sink_->Clear();
}

} // namespace testsupport
