/*
 * Builds and opens whole messages: a packet header in the clear, then a payload header and
 * payload, which secured messages encrypt with AES-CCM and follow with a tag. Receiving takes two
 * steps: DecodePacketHeader gives the header and its length, from which the caller can choose the
 * key, and then DecodeUnsecuredBody or DecodeSecuredBody handles the rest. Both directions must
 * build the same nonce and authenticate the same header bytes, or decryption fails.
 */
#include <transport/raw/SecureMessageCodec.h>

#include <crypto/CHIPCryptoPAL.h>

namespace chip {
namespace Transport {
namespace {

constexpr size_t kTagLength = Crypto::kAES_CCM128_Tag_Length;

// Sizes `out` exactly, replacing its old content, and lays the three parts end to end.
// headerLength returns the packet header's length alone, since that is where the encrypted part
// begins. A null payload is accepted only with length zero.
CHIP_ERROR EncodeHeaders(const PacketHeader & packet, const PayloadHeader & payloadHeader, const uint8_t * payload,
                         size_t payloadLength, std::vector<uint8_t> & out, size_t & headerLength)
{
    VerifyOrReturnError(payload != nullptr || payloadLength == 0, CHIP_ERROR_INVALID_ARGUMENT);
    out.assign(packet.EncodedLength() + payloadHeader.EncodedLength() + payloadLength, 0);
    size_t written = 0;
    ReturnErrorOnFailure(packet.Encode(out.data(), out.size(), written));
    headerLength = written;
    ReturnErrorOnFailure(payloadHeader.Encode(out.data() + headerLength, out.size() - headerLength, written));
    if (payloadLength > 0)
        std::copy(payload, payload + payloadLength, out.begin() + static_cast<std::ptrdiff_t>(headerLength + written));
    return CHIP_NO_ERROR;
}

// Fills only the payload header and the payload; message.packet stays as the caller set it.
// Whatever follows the payload header is payload, possibly nothing.
CHIP_ERROR DecodePayload(const uint8_t * data, size_t length, DecodedMessage & message)
{
    size_t consumed = 0;
    ReturnErrorOnFailure(PayloadHeader::Decode(data, length, message.payloadHeader, consumed));
    message.payload.assign(data + consumed, data + length);
    return CHIP_NO_ERROR;
}

} // namespace

// One flags byte, four counter bytes and eight node id bytes make 13, the integers least
// significant byte first: counter 0x01020304 becomes 04 03 02 01. AES-CCM needs a nonce that does
// not repeat under one key, so a sender must not reuse a counter with the same key, flags and node
// id.
std::array<uint8_t, Crypto::kAES_CCM128_Nonce_Length> BuildMessageNonce(uint8_t securityFlags, uint32_t messageCounter,
                                                                        NodeId sourceNodeId)
{
    std::array<uint8_t, Crypto::kAES_CCM128_Nonce_Length> nonce{};
    nonce[0] = securityFlags;
    for (int i = 0; i < 4; ++i)
        nonce[1 + i] = static_cast<uint8_t>(messageCounter >> (8 * i));
    for (int i = 0; i < 8; ++i)
        nonce[5 + i] = static_cast<uint8_t>(sourceNodeId >> (8 * i));
    return nonce;
}

CHIP_ERROR EncodeUnsecuredMessage(const PacketHeader & packet, const PayloadHeader & payloadHeader, const uint8_t * payload,
                                  size_t payloadLength, std::vector<uint8_t> & out)
{
    VerifyOrReturnError(packet.IsUnsecured(), CHIP_ERROR_INVALID_ARGUMENT);
    size_t headerLength = 0;
    return EncodeHeaders(packet, payloadHeader, payload, payloadLength, out, headerLength);
}

// nonceNodeId is passed separately because the packet header may leave out its source node. The
// receiver has to supply the same value.
CHIP_ERROR EncodeSecuredMessage(const PacketHeader & packet, const PayloadHeader & payloadHeader, const uint8_t * payload,
                                size_t payloadLength, const SessionKey & key, NodeId nonceNodeId, std::vector<uint8_t> & out)
{
    VerifyOrReturnError(!packet.IsUnsecured(), CHIP_ERROR_INVALID_ARGUMENT);
    size_t headerLength = 0;
    ReturnErrorOnFailure(EncodeHeaders(packet, payloadHeader, payload, payloadLength, out, headerLength));
    const auto nonce   = BuildMessageNonce(packet.SecurityFlags(), packet.messageCounter, nonceNodeId);
    // Taken before the resize, so it covers the payload header and payload but not the tag.
    const size_t plain = out.size() - headerLength;
    out.resize(out.size() + kTagLength);
    // Taken after the resize, which may move the buffer. Encryption then runs in place, with the
    // packet header as authenticated data and the tag written right behind the ciphertext.
    uint8_t * body = out.data() + headerLength;
    return Crypto::AES_CCM_encrypt(body, plain, out.data(), headerLength, key.data(), nonce.data(), nonce.size(), body,
                                   body + plain, kTagLength);
}

CHIP_ERROR DecodePacketHeader(const uint8_t * data, size_t length, PacketHeader & packet, size_t & headerLength)
{
    return PacketHeader::Decode(data, length, packet, headerLength);
}

CHIP_ERROR DecodeUnsecuredBody(const uint8_t * data, size_t length, size_t headerLength, DecodedMessage & message)
{
    // Keeps the subtraction below from wrapping when the header length exceeds the message.
    VerifyOrReturnError(headerLength <= length, CHIP_ERROR_INVALID_ARGUMENT);
    return DecodePayload(data + headerLength, length - headerLength, message);
}

// `data` is the whole message from its first byte, and message.packet must already hold the header
// decoded from it, because the nonce takes its counter from there.
CHIP_ERROR DecodeSecuredBody(const uint8_t * data, size_t length, size_t headerLength, const SessionKey & key, NodeId nonceNodeId,
                             DecodedMessage & message)
{
    VerifyOrReturnError(headerLength + kTagLength <= length, CHIP_ERROR_INVALID_ARGUMENT);
    // The flags as received, message extension bit included.
    const auto nonce = BuildMessageNonce(data[3], message.packet.messageCounter, nonceNodeId);
    // With a 16-byte tag, a 40-byte message with an 8-byte header leaves 16 bytes of ciphertext.
    const size_t cipherLength = length - headerLength - kTagLength;
    std::vector<uint8_t> plain(cipherLength);
    // The header is authenticated as the raw received bytes, extension included. The plaintext
    // goes to a local buffer and is parsed only once the tag has verified, so a failed check
    // leaves `message` unchanged.
    ReturnErrorOnFailure(Crypto::AES_CCM_decrypt(data + headerLength, cipherLength, data, headerLength,
                                                 data + headerLength + cipherLength, kTagLength, key.data(), nonce.data(),
                                                 nonce.size(), plain.data()));
    return DecodePayload(plain.data(), plain.size(), message);
}

} // namespace Transport
} // namespace chip
