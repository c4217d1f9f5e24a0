// The QR code's 88-bit base payload: fields packed least significant bit
// first, from bit 0 of byte 0, in the order of the Matter core specification.
#pragma once

#include <setup_payload/SetupPayload.h>

#include <array>
#include <cstdint>

namespace chip {
namespace qrcode_layout {

using PayloadBytes = std::array<uint8_t, kTotalPayloadDataSizeInBytes>;

// The fields as raw integers, before they are checked or turned into a payload.
struct RawFields
{
    uint8_t version;
    uint16_t vendorID;
    uint16_t productID;
    uint8_t commissioningFlow;
    uint8_t rendezvousInformation;
    uint16_t discriminator;
    uint32_t setUpPINCode;
};

// Each field is cut to its width.
PayloadBytes Pack(const RawFields & fields);
RawFields Unpack(const PayloadBytes & bytes);

} // namespace qrcode_layout
} // namespace chip
