/*
 * Exercises GenerateManualCode, which takes an optional existing code and a set of overriding
 * fields and answers with JSON text. Requests start from "keep" defaults, and each test changes
 * just the fields it is about. Codes that come back are read again with the Matter SDK's own
 * parsers, so the tests check what a code means and not only its length. Error replies are
 * compared whole, and the captured log is searched for PINs and codes that must not appear there.
 */
#include "core/matter/ManualPairingCode.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <lib/core/CHIPError.h>
#include <nlohmann/json.hpp>
#include <setup_payload/ManualSetupPayloadParser.h>
#include <setup_payload/QRCodeSetupPayloadParser.h>

#include <string>
#include <vector>

namespace {

using namespace matter::core;

// The literal code 34970112332 used below encodes this PIN with discriminator 3840, so changing
// the PIN means replacing that literal too.
constexpr uint32_t kPin = 20202021;

// The arguments of GenerateManualCode with defaults that change nothing. The keep values are
// sentinels at the top of their types, 255 for version and mode and 0xFFFF for vendor and product,
// so they cannot be asked for as real values.
struct Request
{
    // Empty means there is no code to start from, and the reply is built from the other fields
    // alone.
    std::string existing;
    uint16_t discriminator = kKeepDiscriminator;
    uint32_t pin           = kKeepSetupPinCode;
    uint8_t version        = kKeepVersion;
    uint16_t vendorId      = kKeepVendorId;
    uint16_t productId     = kKeepProductId;
    uint8_t mode           = kKeepCommissioningMode;
    bool forceShort        = false;
    bool allowInvalid      = false;
};

// The capture is a member, so it is in place before the test body runs and sees the lines of each
// Generate call in that test.
class ManualPairingCodeTest : public ::testing::Test
{
protected:
    // A reply that is not JSON makes parse throw, which fails the test.
    nlohmann::json Generate(const Request & r)
    {
        const std::string reply = GenerateManualCode(r.existing, r.discriminator, r.pin, r.version, r.vendorId, r.productId,
                                                     r.mode, r.forceShort, r.allowInvalid, *spdlog::default_logger());
        return nlohmann::json::parse(reply);
    }

    testsupport::LogCapture log_;
};

// Reads a code back with the SDK parser. EXPECT is used because ASSERT cannot return from a
// function with a result; after a failure the caller still gets a payload, and its own checks will
// probably fail too.
chip::SetupPayload ParseManual(const std::string & code)
{
    chip::SetupPayload payload;
    EXPECT_TRUE(chip::ManualSetupPayloadParser(code).populatePayload(payload).IsSuccess()) << code;
    return payload;
}

TEST_F(ManualPairingCodeTest, ShortCodeFromADiscriminatorAndPin)
{
    Request r;
    r.discriminator = 3840;
    r.pin           = kPin;
    // Called directly and not through Generate, because the exact reply text is compared,
    // including its key order. Vendor, product and version were left at their keep values, and
    // with no existing code they come out as 0.
    const std::string reply = GenerateManualCode(r.existing, r.discriminator, r.pin, r.version, r.vendorId, r.productId, r.mode,
                                                 r.forceShort, r.allowInvalid, *spdlog::default_logger());
    EXPECT_EQ(reply,
              R"({"manualCode":"34970112332","payload":{"commissioningFlow":0,"commissioningFlowString":"STANDARD",)"
              R"("discriminator":3840,"isShortCode":true,"productId":0,"setupPinCode":20202021,"vendorId":0,"version":0},)"
              R"("status":"ok"})");

    const chip::SetupPayload parsed = ParseManual("34970112332");
    // A manual code holds only the top 4 of the 12 discriminator bits: 3840 is 0xF00, and shifted
    // right by 8 it gives 15.
    EXPECT_EQ(parsed.discriminator.GetShortValue(), 3840 >> 8);
    EXPECT_EQ(parsed.setUpPINCode, kPin);
    // Without rendezvous information the QR code is not a valid one; the reply leaves it out.
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Failed to generate QR code: "));
}

TEST_F(ManualPairingCodeTest, FlowVendorAndProductChooseTheLongCode)
{
    Request r;
    r.discriminator = 3840;
    r.pin           = kPin;
    r.vendorId      = 0xFFF1;
    r.productId     = 0x8001;
    // With a flow other than standard the code takes the long form, which has room for vendor and
    // product: 21 digits, against 11 for the short form.
    r.mode          = 2;

    const nlohmann::json longCode = Generate(r);
    ASSERT_EQ(longCode["status"], "ok") << longCode.dump();
    const std::string code = longCode["manualCode"];
    EXPECT_EQ(code.size(), 21u);
    EXPECT_EQ(longCode["payload"]["isShortCode"], false);
    EXPECT_EQ(longCode["payload"]["commissioningFlow"], 2);
    EXPECT_EQ(longCode["payload"]["commissioningFlowString"], "CUSTOM");
    const chip::SetupPayload parsed = ParseManual(code);
    EXPECT_EQ(parsed.vendorID, 0xFFF1);
    EXPECT_EQ(parsed.productID, 0x8001);
    EXPECT_EQ(parsed.setUpPINCode, kPin);
    EXPECT_EQ(parsed.discriminator.GetShortValue(), 0xF);

    // The same request is used again with the mode still 2, which shows that forceShort wins over
    // the flow.
    r.forceShort                  = true;
    const nlohmann::json forced   = Generate(r);
    EXPECT_EQ(forced["manualCode"].get<std::string>().size(), 11u);
    EXPECT_EQ(forced["payload"]["isShortCode"], true);

    r.forceShort = false;
    r.mode       = 1;
    EXPECT_EQ(Generate(r)["payload"]["commissioningFlowString"], "USER_ACTION_REQUIRED");
}

TEST_F(ManualPairingCodeTest, QrCodeParsesBackToTheFields)
{
    Request r;
    // Unlike a manual code, a QR code keeps all 12 bits. 0xA42 has nonzero low bits, so a lost low
    // part would show, which 3840 (0xF00) could not reveal.
    r.discriminator = 0xA42;
    r.pin           = kPin;
    r.vendorId      = 0xFFF1;
    r.productId     = 0x8001;
    r.mode          = 1;
    r.allowInvalid  = true; // no rendezvous information is set, so only an allowed payload renders as QR

    const nlohmann::json reply = Generate(r);
    // Stops here when the key is absent, since the parser below needs its text.
    ASSERT_TRUE(reply.contains("qrCode")) << reply.dump();
    chip::SetupPayload parsed;
    ASSERT_TRUE(chip::QRCodeSetupPayloadParser(reply["qrCode"].get<std::string>()).populatePayload(parsed).IsSuccess());
    EXPECT_EQ(parsed.discriminator.GetLongValue(), 0xA42);
    EXPECT_EQ(parsed.setUpPINCode, kPin);
    EXPECT_EQ(parsed.vendorID, 0xFFF1);
    EXPECT_EQ(parsed.productID, 0x8001);
    EXPECT_EQ(parsed.commissioningFlow, chip::CommissioningFlow::kUserActionRequired);
    EXPECT_FALSE(reply["payload"].contains("discoveryCapabilities")); // payloads built here carry no rendezvous information
}

TEST_F(ManualPairingCodeTest, ExistingCodeWithNewDiscriminatorAndPin)
{
    // A long code for vendor 0xFFF1, product 0x8001, discriminator 3840, passcode 20202021.
    Request seed;
    seed.discriminator = 3840;
    seed.pin           = kPin;
    seed.vendorId      = 0xFFF1;
    seed.productId     = 0x8001;
    // Mode 2 makes the seed a long code. A short one would carry neither the vendor nor the
    // product that the second request has to keep.
    seed.mode          = 2;
    const std::string existing = Generate(seed)["manualCode"];

    Request r;
    r.existing      = existing;
    // The existing code holds only the short form of its discriminator, so a full one has to be
    // supplied along with it.
    r.discriminator = 0x123;
    r.pin           = 34567890;
    const nlohmann::json reply = Generate(r);
    ASSERT_EQ(reply["status"], "ok") << reply.dump();
    EXPECT_EQ(reply["payload"]["discriminator"], 0x123);
    EXPECT_EQ(reply["payload"]["setupPinCode"], 34567890);
    EXPECT_EQ(reply["payload"]["vendorId"], 0xFFF1);
    EXPECT_EQ(reply["payload"]["productId"], 0x8001);
    // A commissioning mode of 255 keeps the flow of the existing (long) code.
    EXPECT_EQ(reply["payload"]["commissioningFlowString"], "CUSTOM");
    const chip::SetupPayload parsed = ParseManual(reply["manualCode"]);
    // The top 4 bits of 0x123 are 1, which shows that the new code holds the new discriminator and
    // not the seed's 0xF.
    EXPECT_EQ(parsed.discriminator.GetShortValue(), 0x1);
    EXPECT_EQ(parsed.setUpPINCode, 34567890u);
}

TEST_F(ManualPairingCodeTest, ErrorReplies)
{
    // The SDK supplies the error text, so the expected messages are built with the same ErrorStr
    // call and do not depend on its wording.
    const std::string badCheckDigit = std::string("Failed to parse existing payload: ") + chip::ErrorStr(CHIP_ERROR_INTEGRITY_CHECK_FAILED);
    const std::string generatorRefused = std::string("Error: ") + chip::ErrorStr(CHIP_ERROR_INVALID_ARGUMENT);
    struct Case
    {
        std::string name;
        Request request;
        std::string error, message;
    };
    // Starts each case from a request that would succeed and then applies one change, so the error
    // can be traced to that change. Cases that alter two fields do so to show which check comes
    // first.
    auto base = [](auto && change) {
        Request r;
        r.discriminator = 3840;
        r.pin           = kPin;
        change(r);
        return r;
    };
    // The order of the checks is part of what is tested. 34970112333 differs from a valid code
    // only in its check digit and is reported even when the version is out of range too, and
    // version 254 is reported ahead of mode 3. 254 lies just below the keep value 255, so it
    // counts as a real value and is refused. 4096 is the first discriminator that needs a 13th
    // bit.
    const std::vector<Case> cases = {
        { "check digit", base([](Request & r) { r.existing = "34970112333"; }), "Invalid existing payload", badCheckDigit },
        { "QR text as existing payload", base([](Request & r) { r.existing = "MT:-24J042C00KA0648G00"; }),
          "Invalid existing payload", badCheckDigit },
        { "parse before range checks", base([](Request & r) { r.existing = "34970112333"; r.version = 16; }),
          "Invalid existing payload", badCheckDigit },
        { "discriminator above 12 bits", base([](Request & r) { r.discriminator = 4096; }), "Invalid discriminator",
          "Discriminator must be in range 0-4095" },
        { "version 16", base([](Request & r) { r.version = 16; }), "Invalid version", "Version must be in range 0-15" },
        { "version 254", base([](Request & r) { r.version = 254; r.mode = 3; }), "Invalid version", "Version must be in range 0-15" },
        { "mode 3", base([](Request & r) { r.mode = 3; }), "Invalid commissioning mode",
          "Commissioning mode must be 0 (standard), 1 (user-action), or 2 (custom)" },
        { "mode 254", base([](Request & r) { r.mode = 254; }), "Invalid commissioning mode",
          "Commissioning mode must be 0 (standard), 1 (user-action), or 2 (custom)" },
        { "short discriminator only", base([](Request & r) { r.existing = "34970112332"; r.discriminator = kKeepDiscriminator; }),
          "Missing discriminator", "The existing payload carries only a short discriminator; give a discriminator in range 0-4095" },
        { "no PIN", base([](Request & r) { r.pin = kKeepSetupPinCode; }), "Failed to generate manual code", generatorRefused },
        { "PIN 11111111", base([](Request & r) { r.pin = 11111111; }), "Failed to generate manual code", generatorRefused },
        { "PIN 12345678", base([](Request & r) { r.pin = 12345678; }), "Failed to generate manual code", generatorRefused },
        { "PIN 87654321", base([](Request & r) { r.pin = 87654321; }), "Failed to generate manual code", generatorRefused },
        // Version 15 passes the range check; the generator only renders version 0.
        { "version 15", base([](Request & r) { r.version = 15; }), "Failed to generate manual code", generatorRefused },
    };
    for (const Case & c : cases)
    {
        const nlohmann::json reply = Generate(c.request);
        // The whole object is compared, so an error reply may hold nothing but these two keys, and
        // no "status".
        EXPECT_EQ(reply, (nlohmann::json{ { "error", c.error }, { "message", c.message } })) << c.name;
    }
}

// Both PINs and version 15 are refused in the error table above. With allowInvalid the same values
// have to come through unchanged in the payload, and the code still has the 11 digits of the short
// form.
TEST_F(ManualPairingCodeTest, AllowInvalidPayloadRendersWhatTheGeneratorWouldRefuse)
{
    for (uint32_t pin : { 11111111u, 12345678u })
    {
        Request r;
        r.discriminator = 3840;
        r.pin           = pin;
        r.version       = 15;
        r.allowInvalid  = true;
        const nlohmann::json reply = Generate(r);
        // The reply is printed on failure, as it then holds the error and message that explain the
        // refusal.
        ASSERT_EQ(reply["status"], "ok") << reply.dump();
        EXPECT_EQ(reply["payload"]["setupPinCode"], pin);
        EXPECT_EQ(reply["payload"]["version"], 15);
        EXPECT_EQ(reply["manualCode"].get<std::string>().size(), 11u);
    }
}

TEST_F(ManualPairingCodeTest, LogsNeitherThePinNorAWholeCode)
{
    // Two secrets are in play: the PIN passed in as a new value and the complete existing code.
    // The discriminator is needed because the short existing code does not hold a full one.
    Request r;
    r.existing      = "34970112332";
    r.discriminator = 3840;
    r.pin           = 34567890;
    ASSERT_EQ(Generate(r)["status"], "ok");

    const auto lines = log_.Lines();
    // The existing code is logged with seven of its 11 digits masked and the last four, 2332, left
    // readable. The keep values appear as plain numbers.
    EXPECT_TRUE(log_.Has(spdlog::level::info, "GenerateManualCode called with discriminator: 3840, version: 255, vendorId: 0xFFFF, "
                                              "productId: 0xFFFF, commissioningMode: 255, forceShortCode: false, "
                                              "allowInvalidPayload: false, existingPayload: manual code *******2332"));
    EXPECT_TRUE(log_.Has(spdlog::level::info, "Successfully generated manual code: manual code *******"));
    // Searches the lines of every level, so a debug or warning line that prints the PIN or the
    // existing code fails the test too.
    for (const auto & line : lines)
    {
        EXPECT_EQ(line.text.find("34567890"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("34970112332"), std::string::npos) << line.text;
    }
}

} // namespace
