#include <setup_payload/SetupPayload.h>

namespace chip {
namespace {

// Vendor ids a fabric can carry: 1 up to the last test vendor id 0xFFF4.
constexpr uint16_t kLastOperationalVendorId = 0xFFF4;

bool IsVendorIdValidOperationally(uint16_t vendorId)
{
    return vendorId != 0 && vendorId <= kLastOperationalVendorId;
}

} // namespace

bool PayloadContents::IsValidSetupPIN(uint32_t setupPIN)
{
    if (setupPIN == kSetupPINCodeUndefinedValue || setupPIN > kSetupPINCodeMaximumValue)
        return false;
    if (setupPIN % 11111111 == 0) // 11111111 ... 88888888 (99999999 is out of range already)
        return false;
    return setupPIN != 12345678 && setupPIN != 87654321;
}

bool PayloadContents::CheckPayloadCommonConstraints() const
{
    // Only version 0 is defined; any other value is a format this code does not know.
    if (version != 0)
        return false;
    if (!IsValidSetupPIN(setUpPINCode))
        return false;
    if (vendorID != 0 && !IsVendorIdValidOperationally(vendorID))
        return false;
    // Product id 0 is reserved for payloads that name no vendor either.
    if (productID == 0 && vendorID != 0)
        return false;
    return true;
}

bool PayloadContents::isValidQRCodePayload(ValidationMode mode) const
{
    // A QR code carries the 12-bit discriminator.
    if (discriminator.IsShortDiscriminator())
        return false;
    if (static_cast<uint8_t>(commissioningFlow) >= (1u << kCommissioningFlowFieldLengthInBits))
        return false;
    if (mode == ValidationMode::kProduce)
    {
        if (commissioningFlow != CommissioningFlow::kStandard && commissioningFlow != CommissioningFlow::kUserActionRequired &&
            commissioningFlow != CommissioningFlow::kCustom)
            return false;
        const RendezvousInformationFlags known(RendezvousInformationFlag::kSoftAP, RendezvousInformationFlag::kBLE,
                                               RendezvousInformationFlag::kOnNetwork, RendezvousInformationFlag::kWiFiPAF);
        if (!rendezvousInformation.HasValue() || !rendezvousInformation.Value().HasOnly(known))
            return false;
    }
    return CheckPayloadCommonConstraints();
}

bool PayloadContents::isValidManualCode(ValidationMode mode) const
{
    if (setUpPINCode >= (1u << kSetupPINCodeFieldLengthInBits))
        return false;
    return CheckPayloadCommonConstraints();
}

bool PayloadContents::operator==(const PayloadContents & other) const
{
    return version == other.version && vendorID == other.vendorID && productID == other.productID &&
        commissioningFlow == other.commissioningFlow && rendezvousInformation == other.rendezvousInformation &&
        discriminator == other.discriminator && setUpPINCode == other.setUpPINCode;
}

} // namespace chip
