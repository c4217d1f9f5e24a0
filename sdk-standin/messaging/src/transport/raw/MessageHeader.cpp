/*
 * Converts packet and payload headers to and from their little-endian wire form. The encoders
 * check the buffer against EncodedLength and then append fields through Writer; the decoders pull
 * the same fields in the same order through Reader, which refuses to run past the input. Optional
 * fields are announced by flag bits, so the flags come first and decide what follows. A decoder
 * fills a local header and hands it over only when everything has parsed, so a failure leaves the
 * caller's header and consumed count untouched.
 */
#include <transport/raw/MessageHeader.h>

namespace chip {
namespace Transport {
namespace {

// Message flags
constexpr uint8_t kSourcePresent    = 0x04;
constexpr uint8_t kDsizMask         = 0x03;
constexpr uint8_t kDsizNodeId       = 0x01;
constexpr uint8_t kDsizGroupId      = 0x02;
// Security flags
constexpr uint8_t kPrivacy          = 0x80;
constexpr uint8_t kControl          = 0x40;
constexpr uint8_t kMessageExtension = 0x20;
constexpr uint8_t kSessionTypeMask  = 0x03;
// Exchange flags
constexpr uint8_t kInitiator        = 0x01;
constexpr uint8_t kAck              = 0x02;
constexpr uint8_t kReliability      = 0x04;
constexpr uint8_t kSecuredExtension = 0x08;
constexpr uint8_t kVendorPresent    = 0x10;

// Appends integers least significant byte first: Put(0x1234, 2) stores 0x34, then 0x12. Bytes past
// the end are dropped but still counted, so Used() is the length needed, not necessarily the
// length stored.
class Writer
{
public:
    Writer(uint8_t * buffer, size_t size) : mBuffer(buffer), mSize(size) {}
    void Put(uint64_t value, size_t bytes)
    {
        for (size_t i = 0; i < bytes; ++i)
            if (mUsed + i < mSize)
                mBuffer[mUsed + i] = static_cast<uint8_t>(value >> (8 * i));
        mUsed += bytes;
    }
    bool Fits() const { return mUsed <= mSize; }
    size_t Used() const { return mUsed; }

private:
    uint8_t * mBuffer;
    size_t mSize;
    size_t mUsed = 0;
};

// Bounds-checked counterpart of Writer. mUsed never exceeds mLength, so the subtraction mLength -
// mUsed cannot wrap around.
class Reader
{
public:
    Reader(const uint8_t * data, size_t length) : mData(data), mLength(length) {}
    template <typename T>
    bool Get(T & value, size_t bytes = sizeof(T))
    {
        // Checked before anything is read, so on failure neither the value nor the position
        // changes.
        if (mLength - mUsed < bytes)
            return false;
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(mData[mUsed + i]) << (8 * i);
        mUsed += bytes;
        value = static_cast<T>(v);
        return true;
    }
    // A 16-bit length, then that many bytes.
    bool SkipExtension()
    {
        uint16_t length = 0;
        // The length field itself is consumed first: a length of 5 moves the position by 7 bytes
        // in total. A length larger than what remains fails.
        if (!Get(length) || mLength - mUsed < length)
            return false;
        mUsed += length;
        return true;
    }
    size_t Used() const { return mUsed; }

private:
    const uint8_t * mData;
    size_t mLength;
    size_t mUsed = 0;
};

} // namespace

// The message extension bit is never set here, because Encode writes no extension. A received
// header that had one therefore yields a different byte from the one on the wire.
uint8_t PacketHeader::SecurityFlags() const
{
    return static_cast<uint8_t>((privacy ? kPrivacy : 0) | (control ? kControl : 0) |
                                (static_cast<uint8_t>(sessionType) & kSessionTypeMask));
}

// Must stay in step with the fields Encode writes, since Encode checks the buffer size only
// against this sum.
size_t PacketHeader::EncodedLength() const
{
    return kMinLength + (sourceNodeId ? 8 : 0) + (destinationNodeId ? 8 : 0) + (destinationGroupId ? 2 : 0);
}

CHIP_ERROR PacketHeader::Encode(uint8_t * buffer, size_t size, size_t & written) const
{
    // The two destination kinds share one two-bit size field, so a header can name a node or a
    // group, not both.
    VerifyOrReturnError(!(destinationNodeId && destinationGroupId), CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(size >= EncodedLength(), CHIP_ERROR_BUFFER_TOO_SMALL);
    // The version takes the high four bits. A source node with a group destination gives 0x04 |
    // 0x02 = 0x06 in the low bits, and the header then takes 8 + 8 + 2 = 18 bytes.
    const uint8_t flags = static_cast<uint8_t>((kVersion << 4) | (sourceNodeId ? kSourcePresent : 0) |
                                               (destinationNodeId ? kDsizNodeId : destinationGroupId ? kDsizGroupId : 0));
    Writer w(buffer, size);
    w.Put(flags, 1);
    w.Put(sessionId, 2);
    w.Put(SecurityFlags(), 1);
    w.Put(messageCounter, 4);
    if (sourceNodeId)
        w.Put(*sourceNodeId, 8);
    if (destinationNodeId)
        w.Put(*destinationNodeId, 8);
    if (destinationGroupId)
        w.Put(*destinationGroupId, 2);
    written = w.Used();
    return CHIP_NO_ERROR;
}

CHIP_ERROR PacketHeader::Decode(const uint8_t * data, size_t length, PacketHeader & header, size_t & consumed)
{
    Reader r(data, length);
    uint8_t flags = 0, security = 0;
    PacketHeader h;
    // The && chain fixes the read order, which has to match the order of the Put calls in Encode.
    VerifyOrReturnError(r.Get(flags) && r.Get(h.sessionId) && r.Get(security) && r.Get(h.messageCounter),
                        CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError((flags >> 4) == kVersion, CHIP_ERROR_INVALID_ARGUMENT);
    if (flags & kSourcePresent)
    {
        NodeId source = 0;
        VerifyOrReturnError(r.Get(source), CHIP_ERROR_INVALID_ARGUMENT);
        h.sourceNodeId = source;
    }
    switch (flags & kDsizMask)
    {
    case 0:
        break;
    case kDsizNodeId: {
        NodeId destination = 0;
        VerifyOrReturnError(r.Get(destination), CHIP_ERROR_INVALID_ARGUMENT);
        h.destinationNodeId = destination;
        break;
    }
    case kDsizGroupId: {
        uint16_t group = 0;
        VerifyOrReturnError(r.Get(group), CHIP_ERROR_INVALID_ARGUMENT);
        h.destinationGroupId = group;
        break;
    }
    // Both size bits set names no known destination form, so the length of the rest could not be
    // told.
    default:
        return CHIP_ERROR_INVALID_ARGUMENT;
    }
    const uint8_t type = security & kSessionTypeMask;
    // Checked before the cast, so that sessionType does not receive a value above kGroup.
    VerifyOrReturnError(type <= static_cast<uint8_t>(SessionType::kGroup), CHIP_ERROR_INVALID_ARGUMENT);
    h.sessionType = static_cast<SessionType>(type);
    h.privacy     = (security & kPrivacy) != 0;
    h.control     = (security & kControl) != 0;
    // The extension's content is not kept, but its bytes count towards consumed, so the caller
    // finds the body right after it.
    if (security & kMessageExtension)
        VerifyOrReturnError(r.SkipExtension(), CHIP_ERROR_INVALID_ARGUMENT);
    header   = h;
    consumed = r.Used();
    return CHIP_NO_ERROR;
}

// Six bytes at least, twelve with both a vendor id and an acknowledged counter. Encode relies on
// this sum for its only size check.
size_t PayloadHeader::EncodedLength() const
{
    return 1 + 1 + 2 + (protocolVendorId ? 2 : 0) + 2 + (ackMessageCounter ? 4 : 0);
}

CHIP_ERROR PayloadHeader::Encode(uint8_t * buffer, size_t size, size_t & written) const
{
    VerifyOrReturnError(size >= EncodedLength(), CHIP_ERROR_BUFFER_TOO_SMALL);
    // The acknowledgement and vendor bits follow from whether the optional values are set, so
    // flags and fields cannot disagree.
    const uint8_t flags = static_cast<uint8_t>((initiator ? kInitiator : 0) | (ackMessageCounter ? kAck : 0) |
                                               (needsAck ? kReliability : 0) | (protocolVendorId ? kVendorPresent : 0));
    Writer w(buffer, size);
    w.Put(flags, 1);
    w.Put(opcode, 1);
    w.Put(exchangeId, 2);
    if (protocolVendorId)
        w.Put(*protocolVendorId, 2);
    w.Put(protocolId, 2);
    if (ackMessageCounter)
        w.Put(*ackMessageCounter, 4);
    written = w.Used();
    return CHIP_NO_ERROR;
}

CHIP_ERROR PayloadHeader::Decode(const uint8_t * data, size_t length, PayloadHeader & header, size_t & consumed)
{
    Reader r(data, length);
    uint8_t flags = 0;
    PayloadHeader h;
    VerifyOrReturnError(r.Get(flags) && r.Get(h.opcode) && r.Get(h.exchangeId), CHIP_ERROR_INVALID_ARGUMENT);
    // The vendor id comes before the protocol id on the wire, so this flag has to be handled
    // before protocolId is read.
    if (flags & kVendorPresent)
    {
        uint16_t vendor = 0;
        VerifyOrReturnError(r.Get(vendor), CHIP_ERROR_INVALID_ARGUMENT);
        h.protocolVendorId = vendor;
    }
    VerifyOrReturnError(r.Get(h.protocolId), CHIP_ERROR_INVALID_ARGUMENT);
    if (flags & kAck)
    {
        uint32_t counter = 0;
        VerifyOrReturnError(r.Get(counter), CHIP_ERROR_INVALID_ARGUMENT);
        h.ackMessageCounter = counter;
    }
    // The extension sits after the acknowledged counter. It is stepped over so that consumed
    // points at the application payload.
    if (flags & kSecuredExtension)
        VerifyOrReturnError(r.SkipExtension(), CHIP_ERROR_INVALID_ARGUMENT);
    h.initiator = (flags & kInitiator) != 0;
    h.needsAck  = (flags & kReliability) != 0;
    header      = h;
    consumed    = r.Used();
    return CHIP_NO_ERROR;
}

} // namespace Transport
} // namespace chip
