/*
 * Turns a setup payload into prefixed base-38 QR text and back. Parsing strips the prefix, decodes
 * the text, unpacks the raw fields and then validates them; generating validates first, packs and
 * encodes. Both directions use RawFields as the middle step, so a field added to one must be added
 * to the other.
 */
#include <setup_payload/QRCodeSetupPayloadGenerator.h>
#include <setup_payload/QRCodeSetupPayloadParser.h>

#include <setup_payload/Base38.h>

#include "QRCodeLayout.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace chip {

CHIP_ERROR QRCodeSetupPayloadParser::populatePayload(SetupPayload & outPayload) const
{
    const size_t prefixLength = std::strlen(kQRCodePrefix);
    // A text shorter than the prefix simply compares unequal, so the substr() below starts within
    // the string.
    if (mBase38Representation.compare(0, prefixLength, kQRCodePrefix) != 0)
        return CHIP_ERROR_INVALID_ARGUMENT;

    std::vector<uint8_t> bytes;
    ReturnErrorOnFailure(base38Decode(mBase38Representation.substr(prefixLength), bytes));
    // More bytes than the base payload are accepted, and the surplus is not looked at.
    if (bytes.size() < static_cast<size_t>(kTotalPayloadDataSizeInBytes))
        return CHIP_ERROR_INVALID_STRING_LENGTH;

    qrcode_layout::PayloadBytes base;
    std::copy_n(bytes.begin(), base.size(), base.begin());
    const qrcode_layout::RawFields fields = qrcode_layout::Unpack(base);

    SetupPayload payload;
    payload.version           = fields.version;
    payload.vendorID          = fields.vendorID;
    payload.productID         = fields.productID;
    // The cast can yield a value with no enumerator, so the fields are validated only once they
    // are all in place.
    payload.commissioningFlow = static_cast<CommissioningFlow>(fields.commissioningFlow);
    payload.rendezvousInformation.SetValue(RendezvousInformationFlags(fields.rendezvousInformation));
    payload.discriminator.SetLongValue(fields.discriminator);
    payload.setUpPINCode = fields.setUpPINCode;
    if (!payload.isValidQRCodePayload(PayloadContents::ValidationMode::kConsume))
        return CHIP_ERROR_INVALID_ARGUMENT;

    // Assigned last, so a failed parse leaves the caller's payload unchanged.
    outPayload = payload;
    return CHIP_NO_ERROR;
}

CHIP_ERROR QRCodeSetupPayloadGenerator::payloadBase38Representation(std::string & base38Representation) const
{
    // A QR code carries the long discriminator; a short one has nothing to put there.
    if (mPayload.discriminator.IsShortDiscriminator())
        return CHIP_ERROR_INVALID_ARGUMENT;
    // mAllowInvalidPayload skips this check but not the one on the discriminator above.
    if (!mAllowInvalidPayload && !mPayload.isValidQRCodePayload())
        return CHIP_ERROR_INVALID_ARGUMENT;

    qrcode_layout::RawFields fields{};
    fields.version               = mPayload.version;
    fields.vendorID              = mPayload.vendorID;
    fields.productID             = mPayload.productID;
    fields.commissioningFlow     = static_cast<uint8_t>(mPayload.commissioningFlow);
    // A missing value is written as 0 and reads back as present with no flags set.
    fields.rendezvousInformation = mPayload.rendezvousInformation.HasValue() ? mPayload.rendezvousInformation.Value().Raw() : 0;
    fields.discriminator         = mPayload.discriminator.GetLongValue();
    fields.setUpPINCode          = mPayload.setUpPINCode;
    const qrcode_layout::PayloadBytes bytes = qrcode_layout::Pack(fields);

    base38Representation = std::string(kQRCodePrefix) + base38Encode(bytes.data(), bytes.size());
    return CHIP_NO_ERROR;
}

} // namespace chip
