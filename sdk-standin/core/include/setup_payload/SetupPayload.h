// The Matter onboarding payload: the fields a QR code or a manual pairing code
// carries, and the validity rules of the Matter core specification (5.1).
#pragma once

#include <lib/core/Optional.h>
#include <lib/support/BitFlags.h>
#include <lib/support/SetupDiscriminator.h>

#include <cstdint>

namespace chip {

// Widths of the QR code's 88-bit base payload, in transmission order (from bit 0).
inline constexpr int kVersionFieldLengthInBits              = 3;
inline constexpr int kVendorIDFieldLengthInBits             = 16;
inline constexpr int kProductIDFieldLengthInBits            = 16;
inline constexpr int kCommissioningFlowFieldLengthInBits    = 2;
inline constexpr int kRendezvousInfoFieldLengthInBits       = 8;
inline constexpr int kPayloadDiscriminatorFieldLengthInBits = SetupDiscriminator::kLongBits;
inline constexpr int kSetupPINCodeFieldLengthInBits         = 27;
inline constexpr int kPaddingFieldLengthInBits              = 4;

inline constexpr int kTotalPayloadDataSizeInBits = kVersionFieldLengthInBits + kVendorIDFieldLengthInBits +
    kProductIDFieldLengthInBits + kCommissioningFlowFieldLengthInBits + kRendezvousInfoFieldLengthInBits +
    kPayloadDiscriminatorFieldLengthInBits + kSetupPINCodeFieldLengthInBits + kPaddingFieldLengthInBits;
inline constexpr int kTotalPayloadDataSizeInBytes = kTotalPayloadDataSizeInBits / 8;
static_assert(kTotalPayloadDataSizeInBits == 88);

inline constexpr const char * kQRCodePrefix = "MT:";

// Manual pairing code: 10 digits (short) or 20 digits (long, with vendor and
// product id), each followed by one Verhoeff check digit.
inline constexpr int kManualSetupDiscriminatorFieldLengthInBits = SetupDiscriminator::kShortBits;
inline constexpr int kManualSetupShortCodeCharLength            = 10;
inline constexpr int kManualSetupLongCodeCharLength             = 20;

// Passcode range (1 to 99999998); 0 means "not set".
inline constexpr uint32_t kSetupPINCodeMaximumValue   = 99999998;
inline constexpr uint32_t kSetupPINCodeUndefinedValue = 0;

enum class CommissioningFlow : uint8_t
{
    kStandard           = 0,
    kUserActionRequired = 1,
    kCustom             = 2,
};

enum class RendezvousInformationFlag : uint8_t
{
    kNone      = 0,
    kSoftAP    = 1 << 0,
    kBLE       = 1 << 1,
    kOnNetwork = 1 << 2,
    kWiFiPAF   = 1 << 3,
};
using RendezvousInformationFlags = BitFlags<RendezvousInformationFlag, uint8_t>;

struct PayloadContents
{
    uint8_t version                     = 0;
    uint16_t vendorID                   = 0;
    uint16_t productID                  = 0;
    CommissioningFlow commissioningFlow = CommissioningFlow::kStandard;
    // Missing in a payload read from a manual code, which does not carry it.
    Optional<RendezvousInformationFlags> rendezvousInformation;
    SetupDiscriminator discriminator;
    uint32_t setUpPINCode = 0;

    // kProduce: what a generator may render; kConsume: what a parser accepts
    // (tolerates reserved flow values and discovery bits of later revisions).
    enum class ValidationMode : uint8_t
    {
        kProduce,
        kConsume,
    };

    bool isValidQRCodePayload(ValidationMode mode = ValidationMode::kProduce) const;
    bool isValidManualCode(ValidationMode mode = ValidationMode::kProduce) const;

    // 1 to 99999998, and none of the passcodes the Matter specification rules out
    // (00000000, 11111111, ..., 99999999, 12345678, 87654321).
    static bool IsValidSetupPIN(uint32_t setupPIN);

    bool operator==(const PayloadContents & other) const;
    bool operator!=(const PayloadContents & other) const { return !(*this == other); }

private:
    bool CheckPayloadCommonConstraints() const;
};

// The SDK's payload class; the optional TLV data a QR code may carry after its
// base payload is not kept.
class SetupPayload : public PayloadContents
{
};

} // namespace chip
