/*
 * Registers a logger under a given name whose sink formats into a string stream, which is then
 * read back whole or split into lines.
 */
#include "support/CapturedLogger.h"

#include <spdlog/sinks/ostream_sink.h>

CapturedLogger::CapturedLogger(const std::string & name) : name_(name), stream_(std::make_shared<std::ostringstream>())
{
    // The sink refers to the stream without owning it, so stream_ must live through every write.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_, true);
    sink->set_pattern("[%l] %v");
    logger_ = std::make_shared<spdlog::logger>(name, sink);
    logger_->set_level(spdlog::level::trace);
    // register_logger throws when the name is taken, so the old entry goes first.
    spdlog::drop(name);
    spdlog::register_logger(logger_);
}

CapturedLogger::~CapturedLogger()
{
    spdlog::drop(name_);
}

std::string CapturedLogger::text() const
{
    logger_->flush();
    return stream_->str();
}

std::vector<std::string> CapturedLogger::lines() const
{
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

void CapturedLogger::clear()
{
    logger_->flush();
    stream_->str("");
}
