// Captures what the components write to spdlog's default logger (where every
// named logger lands in tests) for the lifetime of the object.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class AttestationTestLog
{
public:
    AttestationTestLog();
    ~AttestationTestLog();

    std::vector<std::string> Lines() const;
    bool Contains(const std::string & text) const;

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum previousLevel_;
};

} // namespace testsupport
