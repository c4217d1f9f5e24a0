// Time-outs that the real SDK derives from its reliable-messaging parameters.
// They run on the stand-in's timers, so a test that drives a MockClock decides
// when they expire; a test on the real clock may shorten them.
#pragma once

#include <system/SystemClock.h>

namespace chip {
namespace Testing {

struct StandInTimings
{
    // CASE session set-up that gets no answer fails with CHIP_ERROR_TIMEOUT.
    System::Clock::Timeout caseEstablishmentTimeout{ 10000 };
    // An interaction-model exchange whose response time-out is left at zero
    // waits this long for each reply before it fails with CHIP_ERROR_TIMEOUT.
    System::Clock::Timeout defaultResponseTimeout{ 10000 };
    // A subscription is lost when no report arrives within its maximum
    // interval plus this margin.
    System::Clock::Timeout subscriptionLivenessMargin{ 5000 };
    // Discovery for a setup code gives up with CHIP_ERROR_TIMEOUT after this.
    System::Clock::Timeout commissionableDiscoveryTimeout{ 30000 };
    // How often the commissioner's browse hears the commissionable devices.
    System::Clock::Timeout commissionableBrowseInterval{ 200 };
    // PASE that gets no answer fails with CHIP_ERROR_TIMEOUT after this.
    System::Clock::Timeout paseTimeout{ 10000 };
};

StandInTimings GetStandInTimings();
void SetStandInTimingsForTesting(const StandInTimings & timings);
void ResetStandInTimings();

} // namespace Testing
} // namespace chip
