// The system's version of DeviceCommissioner::ParseICDInfo, built in place of
// the SDK's: it reads the ICD Management attributes of the commissioning cache
// as the SDK does, but accepts a device's long-idle-time (LIT) claim only from
// cluster revision 3 on. Matter 1.3 devices (revision 1 or 2) that claim LIT,
// and devices whose revision cannot be read, are taken as short-idle ICDs, so
// no check-in registration is attempted for them.
#pragma once

#include <cstdint>

namespace chip {
namespace Controller {
namespace IcdLitGate {

inline constexpr uint16_t kMinimumLitClusterRevision = 3;

// UserActiveModeTriggerBitmap bits whose trigger needs the instruction text:
// custom instruction (2), actuate sensor seconds, times and lights blink (5-7),
// reset button lights blink, seconds and times (9-11), setup button seconds,
// lights blink and times (13-15), and the app-defined button (16).
inline constexpr uint32_t kTriggersNeedingInstruction = 0x1EEE4;

} // namespace IcdLitGate
} // namespace Controller
} // namespace chip
