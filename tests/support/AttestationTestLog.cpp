/*
 * Adds an in-memory ring sink to spdlog's default logger and takes it off again at the end, so the
 * logger's other sinks go on receiving the same lines.
 */
#include "support/AttestationTestLog.h"

#include <algorithm>

namespace testsupport {

// Holds the latest 4096 lines; beyond that the oldest drop out.
AttestationTestLog::AttestationTestLog() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096))
{
    sink_->set_pattern("[%l] %v");
    auto logger    = spdlog::default_logger();
    // Saved for the destructor, because the next step opens the shared logger up to trace.
    previousLevel_ = logger->level();
    logger->set_level(spdlog::level::trace);
    logger->sinks().push_back(sink_);
}

AttestationTestLog::~AttestationTestLog()
{
    auto logger = spdlog::default_logger();
    auto & sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger->set_level(previousLevel_);
}

std::vector<std::string> AttestationTestLog::Lines() const
{
    return sink_->last_formatted();
}

bool AttestationTestLog::Contains(const std::string & text) const
{
    const auto lines = Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string & line) { return line.find(text) != std::string::npos; });
}

} // namespace testsupport
