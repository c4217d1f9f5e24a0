/*
 * Checks that Matter set-up payloads turn into manual and QR codes and back without loss, and that
 * bad input is refused with the right error. Small helpers build a payload, run a generator or run
 * a parser, so most tests are a payload, a known code and a comparison. Generators validate by
 * default; tests that need a code for a bad payload switch this off and feed the result to the
 * parser, which validates on its own. Both parsers must leave the caller's payload alone on error,
 * and the tables of failures check this through the passcode. The last test covers the Base38
 * coding beneath the QR code.
 */
#include <lib/support/verhoeff/Verhoeff.h>
#include <setup_payload/Base38.h>
#include <setup_payload/ManualSetupPayloadGenerator.h>
#include <setup_payload/ManualSetupPayloadParser.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>
#include <setup_payload/QRCodeSetupPayloadParser.h>
#include <setup_payload/SetupPayload.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using chip::CommissioningFlow;
using chip::RendezvousInformationFlag;
using chip::RendezvousInformationFlags;
using chip::SetupPayload;

// Sets the rendezvous field even when the byte is 0, so the payload counts as having discovery
// capabilities with no bit set. That differs from a default payload, where the field is absent.
// The discriminator is stored in its long, 12-bit form.
SetupPayload MakePayload(uint16_t vendorId, uint16_t productId, CommissioningFlow flow, uint8_t rendezvous,
                         uint16_t discriminator, uint32_t passcode)
{
    SetupPayload payload;
    payload.vendorID          = vendorId;
    payload.productID         = productId;
    payload.commissioningFlow = flow;
    payload.rendezvousInformation.SetValue(RendezvousInformationFlags(rendezvous));
    payload.discriminator.SetLongValue(discriminator);
    payload.setUpPINCode = passcode;
    return payload;
}

std::string QRCode(const SetupPayload & payload, bool allowInvalid = false)
{
    chip::QRCodeSetupPayloadGenerator generator(payload);
    generator.SetAllowInvalidPayload(allowInvalid);
    std::string code;
    // Uses EXPECT because gtest's ASSERT macros need a void function. After a failure the caller
    // gets whatever the string holds.
    EXPECT_EQ(generator.payloadBase38Representation(code), CHIP_NO_ERROR);
    return code;
}

// Takes the PayloadContents base, so it serves plain contents as well as a full SetupPayload.
// forceShort drops vendor and product id even where the payload would give a long code.
std::string ManualCode(const chip::PayloadContents & payload, bool allowInvalid = false, bool forceShort = false)
{
    chip::ManualSetupPayloadGenerator generator(payload);
    generator.SetAllowInvalidPayload(allowInvalid);
    generator.SetForceShortCode(forceShort);
    std::string code;
    EXPECT_EQ(generator.payloadDecimalStringRepresentation(code), CHIP_NO_ERROR);
    return code;
}

CHIP_ERROR ParseManual(const std::string & code, SetupPayload & out)
{
    return chip::ManualSetupPayloadParser(code).populatePayload(out);
}

CHIP_ERROR ParseQR(const std::string & code, SetupPayload & out)
{
    return chip::QRCodeSetupPayloadParser(code).populatePayload(out);
}

// The digits of a code followed by their own Verhoeff check digit.
std::string WithCheckDigit(const std::string & digits)
{
    // Gives a malformed code a correct check digit, so the parser gets past the checksum and the
    // fault under test decides the error.
    return digits + chip::Verhoeff10::ComputeCheckChar(digits.c_str());
}

TEST(ManualSetupCode, PublishedShortCodeBothWays)
{
    chip::PayloadContents payload;
    payload.discriminator.SetLongValue(3840);
    payload.setUpPINCode = 20202021;
    // The digits split as 3, 49701, 1233 and check digit 2. The discriminator 3840 is 0xF00, whose
    // top four bits are 1111: the upper two give the first digit 3. The lower two go above the low
    // 14 bits of the passcode: 3 * 16384 + 549 = 49701. The rest of the passcode is 20202021 /
    // 16384 = 1233.
    EXPECT_EQ(ManualCode(payload), "34970112332");

    SetupPayload parsed;
    ASSERT_EQ(ParseManual("34970112332", parsed), CHIP_NO_ERROR);
    // The code carries just four discriminator bits, so the parsed value is marked short and must
    // not be read as a 12-bit one.
    EXPECT_TRUE(parsed.discriminator.IsShortDiscriminator());
    EXPECT_EQ(parsed.discriminator.GetShortValue(), 15); // upper 4 bits of 0xF00
    EXPECT_EQ(parsed.setUpPINCode, 20202021u);
    EXPECT_EQ(parsed.vendorID, 0);
    EXPECT_EQ(parsed.productID, 0);
    EXPECT_EQ(parsed.commissioningFlow, CommissioningFlow::kStandard);
    EXPECT_FALSE(parsed.rendezvousInformation.HasValue());

    // Digit-group separators are not part of the code.
    ASSERT_EQ(ParseManual("3497-011-2332", parsed), CHIP_NO_ERROR);
    EXPECT_EQ(parsed.setUpPINCode, 20202021u);
}

TEST(ManualSetupCode, LongCodeCarriesVendorAndProductUnlessForcedShort)
{
    chip::PayloadContents payload;
    payload.vendorID          = 0xFFF1;
    payload.productID         = 0x8001;
    payload.commissioningFlow = CommissioningFlow::kCustom;
    payload.discriminator.SetLongValue(3840);
    payload.setUpPINCode = 20202021;

    // First digit 7: vendor/product present (4) and discriminator bits 11-10 (3).
    EXPECT_EQ(ManualCode(payload), "749701123365521327694");
    // The short form drops the vendor and product digits and clears the 4 in the first digit, so
    // the result equals the code of a payload that names no vendor.
    EXPECT_EQ(ManualCode(payload, false, /*forceShort*/ true), "34970112332");

    SetupPayload parsed;
    ASSERT_EQ(ParseManual("749701123365521327694", parsed), CHIP_NO_ERROR);
    // After the ten digits of the short form come five for each id: 65521 is 0xFFF1 and 32769 is
    // 0x8001. The last 4 is the check digit.
    EXPECT_EQ(parsed.vendorID, 0xFFF1);
    EXPECT_EQ(parsed.productID, 0x8001);
    // No digits hold the flow itself. A code with vendor and product parses as custom flow, one
    // without them as standard flow.
    EXPECT_EQ(parsed.commissioningFlow, CommissioningFlow::kCustom);
    EXPECT_EQ(parsed.discriminator.GetShortValue(), 15);
    EXPECT_EQ(parsed.setUpPINCode, 20202021u);
}

TEST(ManualSetupCode, RoundTripsEveryShortDiscriminatorAndPasscodeEdges)
{
    // The values give the short discriminators 0, 0, 1, 5, 10 and 15. 0x0FF shows that the low
    // eight bits are lost, while 5 (0101) and 10 (1010) put different bits in the two places where
    // the code stores them.
    for (uint16_t discriminator : { 0x000, 0x0FF, 0x100, 0x5A5, 0xA00, 0xFFF })
    {
        // 16383 fills the 14 low bits kept in the second group, and 16384 is the first value to
        // leave them zero and carry into the third group. 1 and 99999998 are the ends of the valid
        // range.
        for (uint32_t passcode : { 1u, 16383u, 16384u, 20202021u, 99999998u })
        {
            chip::PayloadContents payload;
            payload.discriminator.SetLongValue(discriminator);
            payload.setUpPINCode = passcode;
            SetupPayload parsed;
            ASSERT_EQ(ParseManual(ManualCode(payload), parsed), CHIP_NO_ERROR) << discriminator << " " << passcode;
            // A manual code brings back the top four of the twelve bits, so 0x5A5 returns as 5.
            EXPECT_EQ(parsed.discriminator.GetShortValue(), discriminator >> 8);
            EXPECT_EQ(parsed.setUpPINCode, passcode);
        }
    }
}

TEST(ManualSetupCode, ParserErrors)
{
    struct Case
    {
        const char * name;
        std::string code;
        CHIP_ERROR expected;
    };
    chip::PayloadContents ruledOut;
    ruledOut.discriminator.SetLongValue(3840);
    ruledOut.setUpPINCode = 11111111;
    // Copied from ruledOut and then given a good passcode, so that the lone vendor id is what the
    // parser objects to.
    chip::PayloadContents vendorWithoutProduct = ruledOut;
    vendorWithoutProduct.setUpPINCode      = 20202021;
    vendorWithoutProduct.vendorID          = 0xFFF1;
    // With a flow other than standard the generator writes the long code, which is the form that
    // has room for the vendor id.
    vendorWithoutProduct.commissioningFlow = CommissioningFlow::kCustom;

    // Codes without WithCheckDigit fail on length or checksum; those with it get past the
    // checksum. Examples: 3700001233 has 70000 as its second group, above 65535. 7497011233 sets
    // the vendor flag 4 in its first digit but has the length of a short code. 8497011233 starts
    // above 7, the highest digit that the flag and two discriminator bits can form.
    const std::vector<Case> cases = {
        { "empty", "", CHIP_ERROR_INVALID_STRING_LENGTH },
        { "one digit", "3", CHIP_ERROR_INVALID_STRING_LENGTH },
        { "bad check digit", "34970112333", CHIP_ERROR_INTEGRITY_CHECK_FAILED },
        { "transposed digits", "34907112332", CHIP_ERROR_INTEGRITY_CHECK_FAILED },
        { "non-digit", "3497O112332", CHIP_ERROR_INTEGRITY_CHECK_FAILED },
        { "short code one digit short", WithCheckDigit("349701123"), CHIP_ERROR_INVALID_STRING_LENGTH },
        { "short code one digit long", WithCheckDigit("34970112330"), CHIP_ERROR_INVALID_STRING_LENGTH },
        { "long flag with short length", WithCheckDigit("7497011233"), CHIP_ERROR_INVALID_STRING_LENGTH },
        { "reserved first digit", WithCheckDigit("8497011233"), CHIP_ERROR_INVALID_ARGUMENT },
        { "chunk 2 above 16 bits", WithCheckDigit("3700001233"), CHIP_ERROR_INVALID_INTEGER_VALUE },
        { "vendor id above 16 bits", WithCheckDigit("74970112339999932769"), CHIP_ERROR_INVALID_INTEGER_VALUE },
        { "passcode 0", WithCheckDigit("0000000000"), CHIP_ERROR_INVALID_ARGUMENT },
        { "ruled-out passcode", ManualCode(ruledOut, /*allowInvalid*/ true), CHIP_ERROR_INVALID_ARGUMENT },
        { "vendor id without product id", ManualCode(vendorWithoutProduct, true), CHIP_ERROR_INVALID_ARGUMENT },
    };
    for (const Case & c : cases)
    {
        SetupPayload parsed;
        // A marker that none of the codes contains. If the parser filled the payload before
        // finishing its checks, the 7 would be gone.
        parsed.setUpPINCode = 7;
        EXPECT_EQ(ParseManual(c.code, parsed), c.expected) << c.name << ": " << c.code;
        EXPECT_EQ(parsed.setUpPINCode, 7u) << c.name << ": output touched on error";
    }
}

} // namespace

namespace {

// Reads `width` bits from bit `offset` of the base payload, least significant first,
// as the Matter core specification lays the QR code's bits out.
uint64_t Bits(const std::vector<uint8_t> & bytes, int offset, int width)
{
    // Bit n of the payload is bit n % 8 of byte n / 8, so offset 19 starts at bit 3 of byte 2. A
    // field may cross byte borders; the first bit read becomes the lowest bit of the result.
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        if ((bytes[static_cast<size_t>((offset + i) / 8)] >> ((offset + i) % 8)) & 1)
            value |= uint64_t{ 1 } << i;
    return value;
}

TEST(QRCodeSetupPayload, PublishedPayloadsBothWays)
{
    // Example payloads of the SDK's sample devices: test vendor 0xFFF1, discriminator
    // 3840, passcode 20202021, standard flow.
    struct Case
    {
        const char * code;
        uint16_t productId;
        uint8_t rendezvous;
    };
    // Neighbouring cases differ in one field, and the codes show where it sits. Product id 0x8000
    // against 0x8001 changes the first group of five characters, Y.K90 to -24J0. Discovery bits
    // 0x02 against 0x04 change the second group, 42C00 to AFN00.
    for (const Case & c : { Case{ "MT:Y.K9042C00KA0648G00", 0x8000, 0x02 }, Case{ "MT:-24J042C00KA0648G00", 0x8001, 0x02 },
                            Case{ "MT:-24J0AFN00KA0648G00", 0x8001, 0x04 } })
    {
        const SetupPayload payload = MakePayload(0xFFF1, c.productId, CommissioningFlow::kStandard, c.rendezvous, 3840, 20202021);
        EXPECT_EQ(QRCode(payload), c.code);

        SetupPayload parsed;
        ASSERT_EQ(ParseQR(c.code, parsed), CHIP_NO_ERROR) << c.code;
        EXPECT_EQ(parsed, payload) << c.code;
        EXPECT_FALSE(parsed.discriminator.IsShortDiscriminator());
        EXPECT_EQ(parsed.discriminator.GetLongValue(), 3840);
    }
}

TEST(QRCodeSetupPayload, FieldsSitWhereTheLayoutPutsThem)
{
    // Each field gets a different pattern, so a shifted or swapped field shows up. The passcode
    // 0x5A5A5A5 is 94741925, already below 99999998, so the remainder leaves it as it is.
    const SetupPayload payload = MakePayload(0xABCD, 0x1234, CommissioningFlow::kCustom, 0x05, 0xA5C, 0x5A5A5A5 % 99999998);
    const std::string code     = QRCode(payload);
    // Searching backwards from position 0 can match only at the start, so the result is 0 for a
    // code with the prefix and npos otherwise.
    ASSERT_EQ(code.rfind("MT:", 0), 0u);
    ASSERT_EQ(code.size(), 3u + 19u); // 3 groups of 5 characters for 9 bytes, 4 for the last 2

    std::vector<uint8_t> bytes;
    ASSERT_EQ(chip::base38Decode(code.substr(3), bytes), CHIP_NO_ERROR);
    // The fields take 3 + 16 + 16 + 2 + 8 + 12 + 27 = 84 bits, and four bits of padding round them
    // up to 88, which is 11 bytes.
    ASSERT_EQ(bytes.size(), 11u);
    EXPECT_EQ(Bits(bytes, 0, 3), 0u);          // version
    EXPECT_EQ(Bits(bytes, 3, 16), 0xABCDu);    // vendor id
    EXPECT_EQ(Bits(bytes, 19, 16), 0x1234u);   // product id
    EXPECT_EQ(Bits(bytes, 35, 2), 2u);         // custom flow
    EXPECT_EQ(Bits(bytes, 37, 8), 0x05u);      // soft-AP and on-network
    EXPECT_EQ(Bits(bytes, 45, 12), 0xA5Cu);    // discriminator
    EXPECT_EQ(Bits(bytes, 57, 27), payload.setUpPINCode);
    EXPECT_EQ(Bits(bytes, 84, 4), 0u);         // padding
}

TEST(QRCodeSetupPayload, RoundTrips)
{
    // Mixes the smallest and largest field values, such as passcodes 1 and 99999998 and
    // discriminators 0 and 0xFFF. Since QRCode is called without allowInvalid, each payload must
    // also pass the generator's validation. The third one has discovery bits 0x00, which is valid
    // because the field is present.
    const std::vector<SetupPayload> payloads = {
        MakePayload(0, 0, CommissioningFlow::kStandard, 0x04, 0, 1),
        MakePayload(0xFFF4, 0xFFFF, CommissioningFlow::kUserActionRequired, 0x07, 0xFFF, 99999998),
        MakePayload(1, 1, CommissioningFlow::kCustom, 0x00, 0x800, 20202021),
        MakePayload(0x1234, 0x5678, CommissioningFlow::kStandard, 0x0F, 0x123, 34567890),
    };
    for (const SetupPayload & payload : payloads)
    {
        SetupPayload parsed;
        const std::string code = QRCode(payload);
        ASSERT_EQ(ParseQR(code, parsed), CHIP_NO_ERROR) << code;
        EXPECT_EQ(parsed, payload) << code;
    }
}

TEST(QRCodeSetupPayload, ParserErrors)
{
    // Valid in every field but the version, so the version alone explains the refusal in the
    // table.
    SetupPayload version1 = MakePayload(0xFFF1, 0x8001, CommissioningFlow::kStandard, 0x02, 3840, 20202021);
    version1.version      = 1;
    struct Case
    {
        const char * name;
        std::string code;
        CHIP_ERROR expected;
    };
    // Characters are grouped by five, and a rest of four or two stands for two bytes or one.
    // Dropping the last character leaves a rest of three, which matches no byte count. In the last
    // group 8G0Z the final character weighs 38^3 = 54872, and Z is 35, so the value far exceeds
    // 65535. Five dots make 38^5 - 1 = 79235167, above the 16777215 that three bytes can hold.
    const std::vector<Case> cases = {
        { "no prefix", "Y.K9042C00KA0648G00", CHIP_ERROR_INVALID_ARGUMENT },
        { "lower-case prefix", "mt:Y.K9042C00KA0648G00", CHIP_ERROR_INVALID_ARGUMENT },
        { "prefix only", "MT:", CHIP_ERROR_INVALID_STRING_LENGTH },
        { "character outside Base38", "MT:Y.K9042C00KA0648g00", CHIP_ERROR_INVALID_INTEGER_VALUE },
        { "dangling characters", "MT:Y.K9042C00KA0648G0", CHIP_ERROR_INVALID_STRING_LENGTH },
        { "fewer than 11 bytes", "MT:Y.K9042C00", CHIP_ERROR_INVALID_STRING_LENGTH },
        { "group value above 16 bits", "MT:Y.K9042C00KA0648G0Z", CHIP_ERROR_INVALID_ARGUMENT },
        { "group value above 24 bits", "MT:.....2C00KA0648G00", CHIP_ERROR_INVALID_ARGUMENT },
        { "ruled-out passcode",
          QRCode(MakePayload(0xFFF1, 0x8001, CommissioningFlow::kStandard, 0x02, 3840, 12345678), true),
          CHIP_ERROR_INVALID_ARGUMENT },
        { "passcode above range",
          QRCode(MakePayload(0xFFF1, 0x8001, CommissioningFlow::kStandard, 0x02, 3840, 99999999), true),
          CHIP_ERROR_INVALID_ARGUMENT },
        { "version 1", QRCode(version1, true), CHIP_ERROR_INVALID_ARGUMENT },
    };
    for (const Case & c : cases)
    {
        SetupPayload parsed;
        EXPECT_EQ(ParseQR(c.code, parsed), c.expected) << c.name << ": " << c.code;
        // A fresh payload has passcode 0, and the codes here that are long enough to hold a
        // passcode hold a nonzero one, so 0 means nothing was written.
        EXPECT_EQ(parsed.setUpPINCode, 0u) << c.name << ": output touched on error";
    }

    // A reserved flow value and unknown discovery bits of a later revision are read, not refused.
    SetupPayload reserved = MakePayload(0xFFF1, 0x8001, static_cast<CommissioningFlow>(3), 0xF4, 3840, 20202021);
    // Flow 3 is the highest value of the two-bit field, and 0xF4 sets the four upper discovery
    // bits beside the on-network bit. Both must come back unchanged.
    SetupPayload parsed;
    EXPECT_EQ(ParseQR(QRCode(reserved, true), parsed), CHIP_NO_ERROR);
    EXPECT_EQ(parsed, reserved);
}

TEST(SetupPayloadValidity, PasscodeRules)
{
    // Refused are 0, values above 99999998, the eight-digit numbers made of one repeated digit,
    // and the runs 12345678 and 87654321. The accepted list holds direct neighbours such as
    // 11111110 and 12345679, so the rule must compare exact values and not patterns.
    for (uint32_t invalid : { 0u, 11111111u, 22222222u, 33333333u, 44444444u, 55555555u, 66666666u, 77777777u, 88888888u,
                              99999999u, 12345678u, 87654321u, 100000000u, 0xFFFFFFFFu })
        EXPECT_FALSE(SetupPayload::IsValidSetupPIN(invalid)) << invalid;
    for (uint32_t valid : { 1u, 20202021u, 11111110u, 12345679u, 99999998u })
        EXPECT_TRUE(SetupPayload::IsValidSetupPIN(valid)) << valid;
}

TEST(SetupPayloadValidity, GeneratorsRefuseInvalidPayloadsUnlessAllowed)
{
    // One marker string is passed to the refused calls, so a generator that wrote part of a code
    // before failing would be noticed.
    std::string code = "untouched";

    SetupPayload badPasscode = MakePayload(0, 0, CommissioningFlow::kStandard, 0x04, 3840, 87654321);
    EXPECT_EQ(chip::ManualSetupPayloadGenerator(badPasscode).payloadDecimalStringRepresentation(code), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(chip::QRCodeSetupPayloadGenerator(badPasscode).payloadBase38Representation(code), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(code, "untouched");
    // With validation off, a ruled-out passcode still gives a normal short code of ten digits and
    // a check digit.
    EXPECT_EQ(ManualCode(badPasscode, /*allowInvalid*/ true).size(), 11u);

    SetupPayload version15 = MakePayload(0, 0, CommissioningFlow::kStandard, 0x04, 3840, 20202021);
    version15.version      = 15;
    // The manual code has no digits for the version, yet the generator still checks it.
    EXPECT_EQ(chip::ManualSetupPayloadGenerator(version15).payloadDecimalStringRepresentation(code), CHIP_ERROR_INVALID_ARGUMENT);

    // A product id 0 is reserved for payloads that name no vendor.
    SetupPayload vendorOnly = MakePayload(0xFFF1, 0, CommissioningFlow::kStandard, 0x04, 3840, 20202021);
    EXPECT_EQ(chip::QRCodeSetupPayloadGenerator(vendorOnly).payloadBase38Representation(code), CHIP_ERROR_INVALID_ARGUMENT);
    // One above 0xFFF4, which the round-trip test accepts, so the two tests together mark the
    // upper limit of usable vendor ids.
    SetupPayload nonOperationalVendor = MakePayload(0xFFF5, 1, CommissioningFlow::kStandard, 0x04, 3840, 20202021);
    EXPECT_EQ(chip::QRCodeSetupPayloadGenerator(nonOperationalVendor).payloadBase38Representation(code), CHIP_ERROR_INVALID_ARGUMENT);

    // A QR code needs the discovery capabilities; an empty payload has none.
    SetupPayload noRendezvous;
    noRendezvous.discriminator.SetLongValue(3840);
    noRendezvous.setUpPINCode = 20202021;
    EXPECT_EQ(chip::QRCodeSetupPayloadGenerator(noRendezvous).payloadBase38Representation(code), CHIP_ERROR_INVALID_ARGUMENT);
    // The manual code holds no discovery capabilities, so their absence does not make the payload
    // invalid here.
    EXPECT_EQ(ManualCode(noRendezvous), "34970112332");
    SetupPayload parsed;
    ASSERT_EQ(ParseQR(QRCode(noRendezvous, /*allowInvalid*/ true), parsed), CHIP_NO_ERROR);
    // The QR layout has no way to say that the field is absent. It is written as 0 and parsed as a
    // present value of 0, so this payload does not come back identical.
    EXPECT_EQ(parsed.rendezvousInformation.Value().Raw(), 0);
}

TEST(SetupPayloadValidity, ShortDiscriminatorHasNoQRCode)
{
    SetupPayload fromManual;
    ASSERT_EQ(ParseManual("34970112332", fromManual), CHIP_NO_ERROR);
    // Supplies the field that a manual code lacks, which leaves the short discriminator as the
    // reason for the refusals below.
    fromManual.rendezvousInformation.SetValue(RendezvousInformationFlags(RendezvousInformationFlag::kOnNetwork));
    EXPECT_FALSE(fromManual.isValidQRCodePayload());

    chip::QRCodeSetupPayloadGenerator generator(fromManual);
    // Allowing invalid payloads does not help, because the QR code needs twelve discriminator bits
    // and just four are known.
    generator.SetAllowInvalidPayload(true);
    std::string code;
    EXPECT_EQ(generator.payloadBase38Representation(code), CHIP_ERROR_INVALID_ARGUMENT);
    // The manual code of a parsed manual code is the code itself.
    EXPECT_EQ(ManualCode(fromManual), "34970112332");
}

TEST(Base38, KnownAnswersAndGroupSizes)
{
    // One, two and three bytes become two, four and five characters. Bytes and characters both run
    // from least to most significant: {10, 10} is 10 + 10 * 256 = 2570 = 24 + 29 * 38 + 1 * 38^2,
    // written O, T, 1, 0.
    const uint8_t one[]   = { 10 };
    const uint8_t two[]   = { 10, 10 };
    const uint8_t three[] = { 10, 10, 10 };
    const uint8_t max[]   = { 0xFF, 0xFF, 0xFF };
    EXPECT_EQ(chip::base38Encode(one, 1), "A0");
    EXPECT_EQ(chip::base38Encode(two, 2), "OT10");
    EXPECT_EQ(chip::base38Encode(three, 3), "-N.B0");
    EXPECT_EQ(chip::base38Encode(max, 3), "PLS18");
    EXPECT_EQ(chip::base38Encode(nullptr, 0), "");

    std::vector<uint8_t> out;
    // Fourteen characters split into groups of 5, 5 and 4, giving 3 + 3 + 2 = 8 bytes.
    ASSERT_EQ(chip::base38Decode("-N.B0-N.B0OT10", out), CHIP_NO_ERROR);
    EXPECT_EQ(out, (std::vector<uint8_t>{ 10, 10, 10, 10, 10, 10, 10, 10 }));
    // The same vector is used again, so this also shows that decoding replaces old contents and
    // does not append to them.
    ASSERT_EQ(chip::base38Decode("Z0", out), CHIP_NO_ERROR);
    EXPECT_EQ(out, (std::vector<uint8_t>{ 35 }));
    EXPECT_EQ(chip::base38Decode("ZZ", out), CHIP_ERROR_INVALID_ARGUMENT); // 1365 does not fit one byte
    // A failed decode clears the output, so the 35 of the call before is gone. The payload parsers
    // differ in that they leave their output as it was.
    EXPECT_TRUE(out.empty());
}

} // namespace
