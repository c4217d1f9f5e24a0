// Manual pairing code layout (Matter core specification 5.1.4.1), digits in order:
//   1      bit 2: vendor and product id present (long code); bits 1-0: discriminator bits 11-10
//   2-6    bits 15-14: discriminator bits 9-8; bits 13-0: passcode bits 13-0
//   7-10   passcode bits 26-14
//   11-15  vendor id, 16-20 product id (long code only)
//   last   Verhoeff check digit
#include <setup_payload/ManualSetupPayloadGenerator.h>
#include <setup_payload/ManualSetupPayloadParser.h>

#include <lib/support/verhoeff/Verhoeff.h>

#include <algorithm>
#include <cstdio>

namespace chip {
namespace {

constexpr int kChunk1Digits = 1;
constexpr int kChunk2Digits = 5;
constexpr int kChunk3Digits = 4;
constexpr int kIdDigits     = 5;

constexpr uint32_t kVidPidPresentBit      = 1u << 2;
constexpr int kChunk1DiscriminatorBits    = 2;
constexpr int kChunk2DiscriminatorShift   = 14;
// The low 14 bits of the passcode share the second chunk with two discriminator bits above them.
constexpr uint32_t kChunk2PinMask         = (1u << kChunk2DiscriminatorShift) - 1;
constexpr int kChunk3PinShift             = 14;
constexpr uint32_t kChunk3PinMask         = (1u << (kSetupPINCodeFieldLengthInBits - kChunk3PinShift)) - 1;
// Five decimal digits can reach 99999, but the chunk holds 16 bits, so anything above 65535 is
// refused. kIdLimit does the same for the ids.
constexpr uint32_t kChunk2Limit           = 1u << 16;
constexpr uint32_t kIdLimit               = 1u << 16;
constexpr uint32_t kHighestDefinedChunk1  = 7;

// The value of `count` decimal digits at `offset` (the caller has checked they are digits).
uint32_t ReadDigits(const std::string & digits, size_t & offset, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + static_cast<uint32_t>(digits[offset++] - '0');
    return value;
}

} // namespace

ManualSetupPayloadParser::ManualSetupPayloadParser(std::string decimalRepresentation) :
    mDecimalStringRepresentation(std::move(decimalRepresentation))
{
    // Codes are often shown in digit groups ("3497-011-2332"); the dashes are not part of the code.
    auto & s = mDecimalStringRepresentation;
    s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
}

// Checks the whole code before filling anything in: outPayload is written only on success.
CHIP_ERROR ManualSetupPayloadParser::populatePayload(SetupPayload & outPayload) const
{
    const std::string & code = mDecimalStringRepresentation;
    // At least one digit plus the check digit, so the first chunk can be read below.
    if (code.size() < 2)
        return CHIP_ERROR_INVALID_STRING_LENGTH;
    if (!Verhoeff10::ValidateCheckChar(code.c_str(), code.size()))
        return CHIP_ERROR_INTEGRITY_CHECK_FAILED;

    const std::string digits = code.substr(0, code.size() - 1);
    size_t offset            = 0;
    const uint32_t chunk1    = ReadDigits(digits, offset, kChunk1Digits);
    // Only digits 8 and 9 fail here, as they would need a fourth bit.
    if (chunk1 > kHighestDefinedChunk1)
        return CHIP_ERROR_INVALID_ARGUMENT;
    const bool isLong = (chunk1 & kVidPidPresentBit) != 0;
    // The first digit decides the expected length. Checking it now keeps the later ReadDigits()
    // calls inside the string.
    if (digits.size() != static_cast<size_t>(isLong ? kManualSetupLongCodeCharLength : kManualSetupShortCodeCharLength))
        return CHIP_ERROR_INVALID_STRING_LENGTH;

    const uint32_t chunk2 = ReadDigits(digits, offset, kChunk2Digits);
    const uint32_t chunk3 = ReadDigits(digits, offset, kChunk3Digits);
    // The third chunk has four digits but holds only the remaining passcode bits, so its limit is
    // the mask and not 9999.
    if (chunk2 >= kChunk2Limit || chunk3 > kChunk3PinMask)
        return CHIP_ERROR_INVALID_INTEGER_VALUE;

    SetupPayload payload;
    const uint32_t discriminatorHigh = chunk1 & ((1u << kChunk1DiscriminatorBits) - 1);
    const uint32_t discriminatorLow  = chunk2 >> kChunk2DiscriminatorShift;
    // Joins two high and two low bits. For 3497-011-2332 the first chunk is 3 and the second
    // 49701, whose top bits are 3, giving 15.
    payload.discriminator.SetShortValue(static_cast<uint8_t>((discriminatorHigh << 2) | discriminatorLow));
    // In the same example 49701 leaves 549 after masking and the third chunk is 1233, so the
    // passcode is 1233 * 16384 + 549 = 20202021.
    payload.setUpPINCode      = (chunk2 & kChunk2PinMask) | (chunk3 << kChunk3PinShift);
    payload.commissioningFlow = CommissioningFlow::kStandard;
    if (isLong)
    {
        const uint32_t vendorId  = ReadDigits(digits, offset, kIdDigits);
        const uint32_t productId = ReadDigits(digits, offset, kIdDigits);
        if (vendorId >= kIdLimit || productId >= kIdLimit)
            return CHIP_ERROR_INVALID_INTEGER_VALUE;
        payload.vendorID          = static_cast<uint16_t>(vendorId);
        payload.productID         = static_cast<uint16_t>(productId);
        // A long code says only that ids are present, not which non-standard flow was meant, so it
        // reads back as kCustom.
        payload.commissioningFlow = CommissioningFlow::kCustom;
    }
    if (!payload.isValidManualCode(PayloadContents::ValidationMode::kConsume))
        return CHIP_ERROR_INVALID_ARGUMENT;

    outPayload = payload;
    return CHIP_NO_ERROR;
}

CHIP_ERROR ManualSetupPayloadGenerator::payloadDecimalStringRepresentation(std::string & outDecimalString) const
{
    if (!mAllowInvalidPayload && !mPayloadContents.isValidManualCode())
        return CHIP_ERROR_INVALID_ARGUMENT;

    // The ids are written for any flow other than kStandard, unless the caller forces a short
    // code, which drops them.
    const bool useLong         = mPayloadContents.commissioningFlow != CommissioningFlow::kStandard && !mForceShortCode;
    const uint32_t shortValue  = mPayloadContents.discriminator.GetShortValue();
    const uint32_t pin         = mPayloadContents.setUpPINCode;
    // Reverses the split in populatePayload(): the upper two bits of the short discriminator go
    // here and the lower two into the next chunk.
    const uint32_t chunk1      = (useLong ? kVidPidPresentBit : 0) | (shortValue >> 2);
    const uint32_t chunk2      = (pin & kChunk2PinMask) | ((shortValue & 0x3u) << kChunk2DiscriminatorShift);
    const uint32_t chunk3      = (pin >> kChunk3PinShift) & kChunk3PinMask;

    // Room for the long code without its check digit, plus the terminating null; the check digit
    // is added to the string later.
    char buffer[kManualSetupLongCodeCharLength + 2];
    // Zero padding is essential, because the parser finds each chunk by position: a second chunk
    // of 549 must appear as 00549.
    int length = std::snprintf(buffer, sizeof(buffer), "%01u%05u%04u", chunk1, chunk2, chunk3);
    if (useLong)
        length += std::snprintf(buffer + length, sizeof(buffer) - static_cast<size_t>(length), "%05u%05u",
                                static_cast<unsigned>(mPayloadContents.vendorID), static_cast<unsigned>(mPayloadContents.productID));

    std::string code(buffer, static_cast<size_t>(length));
    // Computed over all the digits before it, so it has to be appended last.
    code.push_back(Verhoeff10::ComputeCheckChar(code.c_str(), code.size()));
    outDecimalString = std::move(code);
    return CHIP_NO_ERROR;
}

} // namespace chip
