// The daemon's Matter SDK log hook, chip::Logging::Platform::LogV (declared by
// <lib/support/logging/CHIPLogging.h>): each SDK line is formatted (cut at 511
// characters), its setup codes are masked, it is written as "[module] line" to
// the "chip" logger (spdlog's default logger while that does not exist), and the
// masked line is shown to the PASE-attempt tap (core/matter/SdkLogTap.h).
// Whether a line arrives at all is the SDK's log filter's choice.
//
// The SDK library carries a weak default hook, and a static library member is
// linked only when something refers to it: main calls LinkSdkLogBridge() once,
// which pulls this file, and with it the daemon's hook, into the program.
#pragma once

#include <cstddef>

namespace platform {

// Size of the formatting buffer: longer SDK lines are cut at kSdkLogLineBufferSize - 1 characters.
inline constexpr size_t kSdkLogLineBufferSize = 512;

// Makes the daemon's hook the one the SDK calls. Idempotent; does nothing else.
void LinkSdkLogBridge();

} // namespace platform
