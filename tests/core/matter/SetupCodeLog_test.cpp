/*
 * Checks that setup codes are hidden before they reach a log. MaskSetupCode stars out a single
 * code, RedactSetupCodes applies the same masking to codes found inside a log line, and
 * DescribeSetupCode puts a masked code into a sentence with the details parsed from it. The
 * expected strings show that masking preserves length, so a redacted line is as long as the
 * original.
 */
#include "core/matter/SetupCodeLog.h"

#include "core/matter/CommissionableDiscoveryTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using matter::core::CommissionableNodeFilter;
using matter::core::DescribeSetupCode;
using matter::core::MaskSetupCode;
using matter::core::RedactSetupCodes;

TEST(MaskSetupCode, KeepsOnlyTheLastFourCharacters)
{
    // Four characters or fewer are hidden entirely, since showing the last four would reveal the
    // whole code. From five on the tail stays: "12345" keeps 2345 behind one star, and the eleven
    // digits of "34970112332" become seven stars and 2332.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "", "" },           { "123", "***" },          { "1234", "****" },
        { "12345", "*2345" }, { "34970112332", "*******2332" }, { "MT:Y.K9042C00KA0648G00", "******************8G00" },
    };
    for (const auto & [code, masked] : cases)
        EXPECT_EQ(MaskSetupCode(code), masked) << code;
}

TEST(RedactSetupCodes, MasksEveryCodeAfterEitherPrefix)
{
    // A code is recognized by the text before its bracket, not by its digits, so the bare number
    // in the last case stays. Searching goes on after each code, which lets one line hold several,
    // of the same or different kinds.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "Manual pairing code: [34970112332]", "Manual pairing code: [*******2332]" },
        { "SetupQRCode: [MT:Y.K9042C00KA0648G00] done", "SetupQRCode: [******************8G00] done" },
        // No closing bracket: masked to the end of the line.
        { "Manual pairing code: [3497011233", "Manual pairing code: [******1233" },
        { "Manual pairing code: [123] and Manual pairing code: [749701123365521327694]",
          "Manual pairing code: [***] and Manual pairing code: [*****************7694]" },
        { "SetupQRCode: [MT:-24J042C00KA0648G00] Manual pairing code: [34970112332]",
          "SetupQRCode: [******************8G00] Manual pairing code: [*******2332]" },
        { "Manual pairing code: [", "Manual pairing code: [" },
        { "Manual pairing code: []", "Manual pairing code: []" },
        { "no code in 34970112332", "no code in 34970112332" },
    };
    for (const auto & [line, expected] : cases)
    {
        // Redaction changes the string in place, so it works on a copy and `line` stays intact for
        // the failure message.
        std::string redacted = line;
        RedactSetupCodes(redacted);
        EXPECT_EQ(redacted, expected) << line;
    }
}

TEST(DescribeSetupCode, NamesTheKindAndWhatTheFilterCarries)
{
    // The fields are the short-discriminator flag, the discriminator, the vendor ID and the
    // product ID, with 0 for an ID the code does not carry. The short form is the top four bits of
    // the twelve-bit value: 3840 is 0xF00, which gives 15.
    const CommissionableNodeFilter qr{ false, 3840, 0xFFF1, 0x8001 };
    const CommissionableNodeFilter manualShort{ true, 15, 0, 0 };
    const CommissionableNodeFilter manualLong{ true, 15, 0xFFF1, 0x8001 };
    struct Case
    {
        std::string code;
        // Null stands for a code that could not be parsed.
        const CommissionableNodeFilter * parsed;
        std::string expected;
    };
    // The kind needs both a filter and a fitting text: "MT:" without a filter is still
    // unrecognized. The details depend on the filter alone, so the code with dashes gets its
    // discriminator listed although its kind is unknown.
    const std::vector<Case> cases = {
        { "34970112332", nullptr, "unrecognized code *******2332" },
        { "MT:-24J042C00KA0648G00", nullptr, "unrecognized code ******************8G00" },
        { "MT:-24J042C00KA0648G00", &qr, "QR code ******************8G00, discriminator 3840, VID 0xFFF1, PID 0x8001" },
        { "34970112332", &manualShort, "manual code *******2332, short discriminator 15" },
        { "749701123365521327694", &manualLong,
          "manual code *****************7694, short discriminator 15, VID 0xFFF1, PID 0x8001" },
        // Parsed, but neither "MT:" nor all digits.
        { "3497-011-2332", &manualShort, "unrecognized code *********2332, short discriminator 15" },
        { "", nullptr, "unrecognized code " },
    };
    for (const Case & c : cases)
        EXPECT_EQ(DescribeSetupCode(c.code, c.parsed), c.expected) << c.code;

    // Each ID is judged by itself: vendor 0 is left out while product 0x000A is printed, padded to
    // four digits. "MT:X" is masked completely yet still named a QR code, so the kind comes from
    // the unmasked text.
    const CommissionableNodeFilter productOnly{ false, 1, 0, 0x000A };
    EXPECT_EQ(DescribeSetupCode("MT:X", &productOnly), "QR code ****, discriminator 1, PID 0x000A");
}

} // namespace
