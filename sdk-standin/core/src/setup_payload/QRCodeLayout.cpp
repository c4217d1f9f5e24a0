/*
 * Packs the raw QR fields into a fixed byte array and unpacks them again, one bit at a time. A
 * writer or reader keeps a running bit offset, so the order of the calls is the layout itself.
 * Pack() and Unpack() must therefore list the same fields with the same widths in the same order.
 * Neither checks whether the values make sense.
 */
#include "QRCodeLayout.h"

namespace chip {
namespace qrcode_layout {
namespace {

class BitWriter
{
public:
    // Put() only sets bits, so the array must start at zero.
    explicit BitWriter(PayloadBytes & bytes) : bytes_(bytes) { bytes_.fill(0); }

    // Bits of value above width are dropped. Writing 5 in three bits at offset 6 sets bit 6 of
    // byte 0 and bit 0 of byte 1.
    void Put(uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i, ++offset_)
        {
            if ((value >> i) & 1u)
                bytes_[static_cast<size_t>(offset_ / 8)] |= static_cast<uint8_t>(1u << (offset_ % 8));
        }
    }

private:
    PayloadBytes & bytes_;
    int offset_ = 0;
};

class BitReader
{
public:
    explicit BitReader(const PayloadBytes & bytes) : bytes_(bytes) {}

    // Consumes the bits it returns, so a field can't be skipped without shifting all later ones.
    uint64_t Take(int width)
    {
        uint64_t value = 0;
        for (int i = 0; i < width; ++i, ++offset_)
        {
            if ((bytes_[static_cast<size_t>(offset_ / 8)] >> (offset_ % 8)) & 1u)
                value |= uint64_t{ 1 } << i;
        }
        return value;
    }

private:
    const PayloadBytes & bytes_;
    int offset_ = 0;
};

} // namespace

PayloadBytes Pack(const RawFields & fields)
{
    PayloadBytes bytes;
    BitWriter writer(bytes);
    writer.Put(fields.version, kVersionFieldLengthInBits);
    writer.Put(fields.vendorID, kVendorIDFieldLengthInBits);
    writer.Put(fields.productID, kProductIDFieldLengthInBits);
    writer.Put(fields.commissioningFlow, kCommissioningFlowFieldLengthInBits);
    writer.Put(fields.rendezvousInformation, kRendezvousInfoFieldLengthInBits);
    writer.Put(fields.discriminator, kPayloadDiscriminatorFieldLengthInBits);
    writer.Put(fields.setUpPINCode, kSetupPINCodeFieldLengthInBits);
    // Uses up the remaining bits; Unpack() ignores them.
    writer.Put(0, kPaddingFieldLengthInBits);
    return bytes;
}

RawFields Unpack(const PayloadBytes & bytes)
{
    BitReader reader(bytes);
    RawFields fields{};
    fields.version               = static_cast<uint8_t>(reader.Take(kVersionFieldLengthInBits));
    fields.vendorID              = static_cast<uint16_t>(reader.Take(kVendorIDFieldLengthInBits));
    fields.productID             = static_cast<uint16_t>(reader.Take(kProductIDFieldLengthInBits));
    fields.commissioningFlow     = static_cast<uint8_t>(reader.Take(kCommissioningFlowFieldLengthInBits));
    fields.rendezvousInformation = static_cast<uint8_t>(reader.Take(kRendezvousInfoFieldLengthInBits));
    fields.discriminator         = static_cast<uint16_t>(reader.Take(kPayloadDiscriminatorFieldLengthInBits));
    fields.setUpPINCode          = static_cast<uint32_t>(reader.Take(kSetupPINCodeFieldLengthInBits));
    return fields;
}

} // namespace qrcode_layout
} // namespace chip
