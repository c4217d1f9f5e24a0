// The message and protocol headers against hand-assembled wire bytes of the
// message format, both ways, and the malformed forms a receiver must refuse.
#include <transport/raw/MessageHeader.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace chip::Transport;
using Bytes = std::vector<uint8_t>;

// Encodes into a buffer of the maximum length and trims it to the bytes written, so the result can
// be compared whole with a wire image. It also holds EncodedLength to the size Encode really
// produces.
Bytes Encode(const PacketHeader & h)
{
    Bytes out(PacketHeader::kMaxLength);
    size_t written = 0;
    EXPECT_EQ(h.Encode(out.data(), out.size(), written), CHIP_NO_ERROR);
    EXPECT_EQ(written, h.EncodedLength());
    out.resize(written);
    return out;
}

// The same contract for the protocol header: trimmed output, with EncodedLength checked against
// it.
Bytes Encode(const PayloadHeader & h)
{
    Bytes out(PayloadHeader::kMaxLength);
    size_t written = 0;
    EXPECT_EQ(h.Encode(out.data(), out.size(), written), CHIP_NO_ERROR);
    EXPECT_EQ(written, h.EncodedLength());
    out.resize(written);
    return out;
}

TEST(PacketHeader, EncodesAndDecodesTheWireForms)
{
    struct Case
    {
        const char * name;
        PacketHeader header;
        Bytes wire;
    };
    // No session id is set here; the expected wire carries zero for it. Giving a header a node or
    // group id is what makes that field appear on the wire and sets its bit in the first byte.
    PacketHeader unsecured;
    unsecured.messageCounter = 0x12345678;
    unsecured.sourceNodeId   = 0x0102030405060708ull;
    PacketHeader secure;
    secure.sessionId         = 0xABCD;
    secure.messageCounter    = 1;
    secure.destinationNodeId = 0x1122334455667788ull;
    PacketHeader group;
    group.sessionId          = 0x1234;
    group.sessionType        = SessionType::kGroup;
    group.messageCounter     = 0xFFFFFFFF;
    group.sourceNodeId       = 2;
    group.destinationGroupId = 0xBEEF;
    PacketHeader control;
    control.sessionId      = 7;
    control.control        = true;
    control.messageCounter = 0x00000100;
    // Layout: message flags, session id, security flags, counter, then the optional source and
    // destination, with multi-byte values little-endian, so session 0xABCD is sent as CD AB. In
    // the first byte 0x04 marks a source, 0x01 a destination node and 0x02 a destination group;
    // the group case has source and group, giving 0x06.
    const std::vector<Case> cases = {
        { "unsecured from an initiator", unsecured, { 0x04, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0x08, 0x07, 0x06, 0x05, 0x04,
                                                      0x03, 0x02, 0x01 } },
        { "secure unicast to a node", secure, { 0x01, 0xCD, 0xAB, 0x00, 0x01, 0x00, 0x00, 0x00, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33,
                                                0x22, 0x11 } },
        { "group", group, { 0x06, 0x34, 0x12, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0xBE } },
        { "control message", control, { 0x00, 0x07, 0x00, 0x40, 0x00, 0x01, 0x00, 0x00 } },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.header), c.wire);
        PacketHeader decoded;
        size_t consumed = 0;
        // Fatal on failure, because the comparisons below mean nothing if the header was not
        // decoded.
        ASSERT_EQ(PacketHeader::Decode(c.wire.data(), c.wire.size(), decoded, consumed), CHIP_NO_ERROR);
        EXPECT_EQ(consumed, c.wire.size());
        EXPECT_EQ(decoded.sessionId, c.header.sessionId);
        EXPECT_EQ(decoded.sessionType, c.header.sessionType);
        EXPECT_EQ(decoded.control, c.header.control);
        EXPECT_EQ(decoded.messageCounter, c.header.messageCounter);
        // Ids a case leaves unset are compared too, so an absent field must decode as absent.
        EXPECT_EQ(decoded.sourceNodeId, c.header.sourceNodeId);
        EXPECT_EQ(decoded.destinationNodeId, c.header.destinationNodeId);
        EXPECT_EQ(decoded.destinationGroupId, c.header.destinationGroupId);
        // The security flags are the fourth wire byte: 0x01 for the group session, 0x40 for the
        // control message, 0 for the other two.
        EXPECT_EQ(decoded.SecurityFlags(), c.wire[3]);
    }
    EXPECT_TRUE(unsecured.IsUnsecured());
    EXPECT_FALSE(secure.IsUnsecured());
}

TEST(PacketHeader, SkipsMessageExtensionsAndRefusesMalformedHeaders)
{
    // MX set: a 16-bit length and that many bytes follow the node ids.
    const Bytes withExtension = { 0x00, 0x05, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x99 };
    PacketHeader h;
    size_t consumed = 0;
    ASSERT_EQ(PacketHeader::Decode(withExtension.data(), withExtension.size(), h, consumed), CHIP_NO_ERROR);
    // 8 fixed bytes, 2 of extension length and 2 of extension make 12; the trailing 0x99 is
    // payload and must stay unconsumed.
    EXPECT_EQ(consumed, 12u);
    EXPECT_EQ(h.SecurityFlags(), 0x00); // never re-sent

    // Each row is meant to fail for one reason. The DSIZ 3 row is padded to 16 bytes so that it
    // can't be refused merely for being short, and the last row ends before the 8 fixed bytes do.
    const std::vector<Bytes> malformed = {
        { 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00 },             // version 1
        { 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0 }, // DSIZ 3
        { 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00 },             // session type 2
        { 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02 }, // truncated source id
        { 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01 }, // extension longer than the datagram
        { 0x00, 0x00, 0x00 },
    };
    for (const Bytes & wire : malformed)
        EXPECT_EQ(PacketHeader::Decode(wire.data(), wire.size(), h, consumed), CHIP_ERROR_INVALID_ARGUMENT);

    // A message has one kind of destination, so a node and a group together can't be encoded. The
    // buffer is larger than the maximum header, which rules out lack of space as the cause.
    PacketHeader both;
    both.destinationNodeId  = 1;
    both.destinationGroupId = 1;
    uint8_t buffer[PacketHeader::kMaxLength + 2];
    size_t written = 0;
    EXPECT_EQ(both.Encode(buffer, sizeof(buffer), written), CHIP_ERROR_INVALID_ARGUMENT);
    PacketHeader big;
    big.sourceNodeId = 1;
    // A source id makes the header 8 + 8 = 16 bytes, so a stated size of 15 is one short.
    EXPECT_EQ(big.Encode(buffer, 15, written), CHIP_ERROR_BUFFER_TOO_SMALL);
}

TEST(PayloadHeader, EncodesAndDecodesTheWireForms)
{
    struct Case
    {
        const char * name;
        PayloadHeader header;
        Bytes wire;
    };
    PayloadHeader request; // PBKDFParamRequest, reliable, from the initiator
    request.initiator  = true;
    request.needsAck   = true;
    request.opcode     = 0x20;
    request.exchangeId = 0x1234;
    PayloadHeader ack; // a standalone acknowledgement
    ack.opcode            = 0x10;
    ack.exchangeId        = 0x1234;
    ack.ackMessageCounter = 0x01020304;
    PayloadHeader vendor;
    vendor.opcode           = 0x08;
    vendor.exchangeId       = 0xFFFF;
    vendor.protocolVendorId = 0xFFF1;
    vendor.protocolId       = 0x0005;
    vendor.needsAck         = true;
    vendor.ackMessageCounter = 9;
    // Layout: exchange flags, opcode, exchange id, vendor id if present, protocol id, then the
    // acknowledged counter if present. The flag bits are 0x01 initiator, 0x02 acknowledgement,
    // 0x04 reliable and 0x10 vendor, so the vendor case gives 0x10 + 0x04 + 0x02 = 0x16.
    const std::vector<Case> cases = {
        { "reliable request", request, { 0x05, 0x20, 0x34, 0x12, 0x00, 0x00 } },
        { "standalone ack", ack, { 0x02, 0x10, 0x34, 0x12, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01 } },
        { "vendor protocol with a piggy-backed ack", vendor,
          { 0x16, 0x08, 0xFF, 0xFF, 0xF1, 0xFF, 0x05, 0x00, 0x09, 0x00, 0x00, 0x00 } },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.header), c.wire);
        PayloadHeader d;
        size_t consumed = 0;
        ASSERT_EQ(PayloadHeader::Decode(c.wire.data(), c.wire.size(), d, consumed), CHIP_NO_ERROR);
        EXPECT_EQ(consumed, c.wire.size());
        EXPECT_EQ(d.initiator, c.header.initiator);
        EXPECT_EQ(d.needsAck, c.header.needsAck);
        EXPECT_EQ(d.opcode, c.header.opcode);
        EXPECT_EQ(d.exchangeId, c.header.exchangeId);
        EXPECT_EQ(d.protocolVendorId, c.header.protocolVendorId);
        EXPECT_EQ(d.protocolId, c.header.protocolId);
        EXPECT_EQ(d.ackMessageCounter, c.header.ackMessageCounter);
    }
}

TEST(PayloadHeader, SkipsSecuredExtensionsAndRefusesTruncation)
{
    // Flag 0x08 announces the extension: 6 header bytes, a 2-byte length of 1 and the byte 0x7E
    // make 9 consumed, leaving 0x15 as payload.
    const Bytes withExtension = { 0x08, 0x01, 0x01, 0x00, 0x05, 0x00, 0x01, 0x00, 0x7E, 0x15 };
    PayloadHeader h;
    size_t consumed = 0;
    ASSERT_EQ(PayloadHeader::Decode(withExtension.data(), withExtension.size(), h, consumed), CHIP_NO_ERROR);
    EXPECT_EQ(consumed, 9u);
    // In turn: an acknowledged counter with one of its four bytes, a vendor id cut after its first
    // byte, and an extension that claims three bytes but has one.
    for (const Bytes & wire : { Bytes{ 0x02, 0x10, 0x34, 0x12, 0x00, 0x00, 0x04 }, Bytes{ 0x10, 0x01, 0x00, 0x00, 0xF1 },
                                Bytes{ 0x08, 0x01, 0x01, 0x00, 0x05, 0x00, 0x03, 0x00, 0x01 } })
        EXPECT_EQ(PayloadHeader::Decode(wire.data(), wire.size(), h, consumed), CHIP_ERROR_INVALID_ARGUMENT);
}

} // namespace
