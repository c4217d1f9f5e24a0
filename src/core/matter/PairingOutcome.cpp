/*
 * Gives pairing failure codes their wire names and builds the JSON body for a failed pairing from
 * its outcome. The body takes its code through the name table, and the hint is added only when
 * both the code and the hint's content call for it.
 */
#include "core/matter/PairingOutcome.h"

#include <array>

namespace matter::core {
namespace {

// Indexed by the numeric value of PairingFailureCode, so the order must follow the enumeration:
// WindowClosed is 6 and finds "WINDOW_CLOSED".
constexpr std::array<const char *, 13> kWireNames = {
    "NONE",
    "INVALID_PAYLOAD",
    "INVALID_CODE",
    "TIMEOUT_DEVICE_NOT_FOUND",
    "THREAD_NETWORK_UNREACHABLE",
    "DEVICE_UNREACHABLE",
    "WINDOW_CLOSED",
    "ATTESTATION_FAILED",
    "COMMISSIONING_STAGE_FAILED",
    "DEVICE_BUSY",
    "OPERATIONAL_SESSION_FAILED",
    "INITIATION_FAILED",
    "COMMISSIONING_IN_PROGRESS",
};

} // namespace

const char * PairingFailureCodeName(PairingFailureCode code)
{
    const auto index = static_cast<uint32_t>(code);
    // Unknown is 13, equal to the table's size, so it takes the fallback as larger values do.
    return index < kWireNames.size() ? kWireNames[index] : "UNKNOWN";
}

bool CarriesUnreachableHint(PairingFailureCode code)
{
    return code == PairingFailureCode::ThreadNetworkUnreachable || code == PairingFailureCode::DeviceUnreachable;
}

nlohmann::json CommissioningFailureBody(const PairingOutcome & outcome)
{
    nlohmann::json body = {
        { "error", "COMMISSIONING_FAILED" },
        { "errorCode", PairingFailureCodeName(outcome.code) },
        { "message", outcome.message },
    };
    if (CarriesUnreachableHint(outcome.code) && !outcome.hint.Empty())
    {
        nlohmann::json hint = nlohmann::json::object();
        if (!outcome.hint.targetAddress.empty())
            hint["targetAddress"] = outcome.hint.targetAddress;
        if (!outcome.hint.discoveredOnInterface.empty())
            hint["discoveredOnInterface"] = outcome.hint.discoveredOnInterface;
        if (!outcome.hint.responderAddresses.empty())
            hint["responderAddresses"] = outcome.hint.responderAddresses;
        body["unreachableHint"] = std::move(hint);
    }
    return body;
}

} // namespace matter::core
