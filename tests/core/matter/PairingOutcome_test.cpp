/*
 * Pins down how a pairing result is reported to callers: the wire name of a numeric failure code,
 * whether that code may carry an unreachable hint, and the JSON body built from a failed outcome.
 * An outcome starts in one of two factories, Ok or Failure, both of which leave the hint empty.
 * The caller fills the hint in afterwards, and CommissioningFailureBody decides from the code and
 * the hint whether it is sent. The tests are pure value checks, with no Matter stack behind them.
 */
#include "core/matter/PairingOutcome.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using matter::core::CarriesUnreachableHint;
using matter::core::CommissioningFailureBody;
using matter::core::PairingFailureCode;
using matter::core::PairingFailureCodeName;
using matter::core::PairingOutcome;
using matter::core::UnreachableHint;

TEST(PairingFailureCode, WireNamesAndWhichCodesCarryAHint)
{
    // The position in the table is the numeric value of the code, so row 5 states that code 5 is
    // DEVICE_UNREACHABLE and carries a hint. Inserting or reordering codes shifts the rows after
    // them and fails here.
    const std::vector<std::pair<std::string, bool>> expected = {
        { "NONE", false },
        { "INVALID_PAYLOAD", false },
        { "INVALID_CODE", false },
        { "TIMEOUT_DEVICE_NOT_FOUND", false },
        { "THREAD_NETWORK_UNREACHABLE", true },
        { "DEVICE_UNREACHABLE", true },
        { "WINDOW_CLOSED", false },
        { "ATTESTATION_FAILED", false },
        { "COMMISSIONING_STAGE_FAILED", false },
        { "DEVICE_BUSY", false },
        { "OPERATIONAL_SESSION_FAILED", false },
        { "INITIATION_FAILED", false },
        { "COMMISSIONING_IN_PROGRESS", false },
        { "UNKNOWN", false },
        { "UNKNOWN", false }, // 14: outside the enumeration
    };
    for (uint32_t value = 0; value < expected.size(); ++value)
    {
        const auto code = static_cast<PairingFailureCode>(value);
        EXPECT_EQ(PairingFailureCodeName(code), expected[value].first) << value;
        EXPECT_EQ(CarriesUnreachableHint(code), expected[value].second) << value;
    }
    EXPECT_STREQ(PairingFailureCodeName(static_cast<PairingFailureCode>(0xFFFFFFFF)), "UNKNOWN");
}

TEST(PairingOutcome, OkAndFailureFactories)
{
    const PairingOutcome ok = PairingOutcome::Ok();
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.code, PairingFailureCode::None);
    EXPECT_TRUE(ok.message.empty());
    EXPECT_TRUE(ok.hint.Empty());

    const PairingOutcome failed = PairingOutcome::Failure(PairingFailureCode::WindowClosed, "closed");
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.code, PairingFailureCode::WindowClosed);
    EXPECT_EQ(failed.message, "closed");
    EXPECT_TRUE(failed.hint.Empty());
}

TEST(CommissioningFailureBody, KeysInOrderAndTheHintOnlyWhereItBelongs)
{
    // The initializer order is target address, interface, responder addresses, while the expected
    // JSON has its keys in alphabetical order.
    const UnreachableHint full{ "fd00::5", "br0", { "192.168.1.7", "fd00::99" } };
    struct Case
    {
        PairingFailureCode code;
        UnreachableHint hint;
        std::string body;
    };
    const std::vector<Case> cases = {
        { PairingFailureCode::DeviceUnreachable, full,
          R"({"error":"COMMISSIONING_FAILED","errorCode":"DEVICE_UNREACHABLE","message":"m","unreachableHint":)"
          R"({"discoveredOnInterface":"br0","responderAddresses":["192.168.1.7","fd00::99"],"targetAddress":"fd00::5"}})" },
        // Only the hint's non-empty members are sent.
        { PairingFailureCode::ThreadNetworkUnreachable, UnreachableHint{ "", "br0", {} },
          R"({"error":"COMMISSIONING_FAILED","errorCode":"THREAD_NETWORK_UNREACHABLE","message":"m","unreachableHint":)"
          R"({"discoveredOnInterface":"br0"}})" },
        // A code that carries a hint, but an empty one: no member.
        { PairingFailureCode::DeviceUnreachable, UnreachableHint{},
          R"({"error":"COMMISSIONING_FAILED","errorCode":"DEVICE_UNREACHABLE","message":"m"})" },
        // Codes without a hint never send one, whatever the outcome holds.
        { PairingFailureCode::InvalidCode, full, R"({"error":"COMMISSIONING_FAILED","errorCode":"INVALID_CODE","message":"m"})" },
        { static_cast<PairingFailureCode>(14), full, R"({"error":"COMMISSIONING_FAILED","errorCode":"UNKNOWN","message":"m"})" },
    };
    for (const Case & c : cases)
    {
        PairingOutcome outcome = PairingOutcome::Failure(c.code, "m");
        // Failure leaves the hint empty, so it is set afterwards. That also lets the last two
        // cases put a full hint on a code that must drop it.
        outcome.hint           = c.hint;
        EXPECT_EQ(CommissioningFailureBody(outcome).dump(), c.body) << PairingFailureCodeName(c.code);
    }
}

} // namespace
