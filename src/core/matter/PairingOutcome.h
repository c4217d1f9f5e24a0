// How a pairing ended, as the API reports it: the failure codes with their wire
// names, the unreachable hint (where the device was seen and who answered for
// it), the outcome, and the JSON failure body of the HTTP pairing route.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace matter::core {

enum class PairingFailureCode : uint32_t
{
    None                     = 0,
    InvalidPayload           = 1,
    InvalidCode              = 2,
    TimeoutDeviceNotFound    = 3,
    ThreadNetworkUnreachable = 4,
    DeviceUnreachable        = 5,
    WindowClosed             = 6,
    AttestationFailed        = 7,
    CommissioningStageFailed = 8,
    DeviceBusy               = 9,
    OperationalSessionFailed = 10,
    InitiationFailed         = 11,
    CommissioningInProgress  = 12,
    Unknown                  = 13,
};

// "NONE", "INVALID_PAYLOAD", ...; "UNKNOWN" for Unknown and for any value outside the enumeration.
const char * PairingFailureCodeName(PairingFailureCode code);

// True exactly for the codes that mean "found but not reachable": ThreadNetworkUnreachable, DeviceUnreachable.
bool CarriesUnreachableHint(PairingFailureCode code);

struct UnreachableHint
{
    std::string targetAddress;
    std::string discoveredOnInterface;
    std::vector<std::string> responderAddresses;

    bool Empty() const { return targetAddress.empty() && discoveredOnInterface.empty() && responderAddresses.empty(); }
};

struct PairingOutcome
{
    bool success            = false;
    PairingFailureCode code = PairingFailureCode::None;
    std::string message;
    UnreachableHint hint;

    static PairingOutcome Ok() { return PairingOutcome{ true, PairingFailureCode::None, {}, {} }; }
    static PairingOutcome Failure(PairingFailureCode failureCode, std::string failureMessage)
    {
        return PairingOutcome{ false, failureCode, std::move(failureMessage), {} };
    }
};

// {"error":"COMMISSIONING_FAILED","errorCode":<wire name>,"message":...} plus
// "unreachableHint" (only its non-empty members) when the code carries a hint
// and the hint is not empty. `success` is not part of the body.
nlohmann::json CommissioningFailureBody(const PairingOutcome & outcome);

} // namespace matter::core
