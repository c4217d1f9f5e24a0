// What a person does to a simulated device, as opposed to what a controller
// asks of it. The consequences (attribute changes, events) follow on the
// stand-in's timers. Matter thread only (tests use Network::Run).
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <system/SystemClock.h>

namespace chip {
namespace sim {

class Node;

struct SwitchPress
{
    uint8_t position = 1;                          // the position pressed to
    System::Clock::Milliseconds32 hold{ 100 };     // how long each press is held
    uint8_t presses = 1;                           // presses in one multi-press sequence
    System::Clock::Milliseconds32 gap{ 200 };      // between the presses of a sequence
};

// A momentary switch press (or sequence): InitialPress, then LongPress and
// LongRelease for a hold of at least the long-press time, or ShortRelease;
// MultiPressOngoing from the second press on and MultiPressComplete once the
// sequence is over, as the switch's features allow. CHIP_ERROR_INCORRECT_STATE
// when the endpoint has no momentary switch.
CHIP_ERROR PressSwitch(Node & node, EndpointId endpoint, const SwitchPress & press);
// A latching switch moved to `position` (SwitchLatched).
CHIP_ERROR LatchSwitch(Node & node, EndpointId endpoint, uint8_t position);

} // namespace sim
} // namespace chip
