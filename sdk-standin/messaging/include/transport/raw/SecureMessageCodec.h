// Whole Matter datagrams: an unsecured one is the message header, the
// protocol header and the payload; a secured one carries the protocol header
// and payload encrypted with AES-CCM-128 under the session key, the message
// header as additional data, and a 16-byte tag, with the nonce
// security flags || message counter || source node id (little-endian).
#pragma once

#include <crypto/SessionCrypto.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <transport/raw/MessageHeader.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chip {
namespace Transport {

using SessionKey = std::array<uint8_t, Crypto::kAES_CCM128_Key_Length>;

struct DecodedMessage
{
    PacketHeader packet;
    PayloadHeader payloadHeader;
    std::vector<uint8_t> payload;
};

// The nonce of a secured message.
std::array<uint8_t, Crypto::kAES_CCM128_Nonce_Length> BuildMessageNonce(uint8_t securityFlags, uint32_t messageCounter,
                                                                        NodeId sourceNodeId);

CHIP_ERROR EncodeUnsecuredMessage(const PacketHeader & packet, const PayloadHeader & payloadHeader, const uint8_t * payload,
                                  size_t payloadLength, std::vector<uint8_t> & out);
// `nonceNodeId` is the sender's node id (0 for a PASE session).
CHIP_ERROR EncodeSecuredMessage(const PacketHeader & packet, const PayloadHeader & payloadHeader, const uint8_t * payload,
                                size_t payloadLength, const SessionKey & key, NodeId nonceNodeId, std::vector<uint8_t> & out);

// The message header alone, with the number of bytes it takes (extensions included).
CHIP_ERROR DecodePacketHeader(const uint8_t * data, size_t length, PacketHeader & packet, size_t & headerLength);
CHIP_ERROR DecodeUnsecuredBody(const uint8_t * data, size_t length, size_t headerLength, DecodedMessage & message);
// CHIP_ERROR_INTEGRITY_CHECK_FAILED when the tag does not verify.
CHIP_ERROR DecodeSecuredBody(const uint8_t * data, size_t length, size_t headerLength, const SessionKey & key, NodeId nonceNodeId,
                             DecodedMessage & message);

} // namespace Transport
} // namespace chip
