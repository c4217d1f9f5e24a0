// The Matter message header (message flags, session id, security flags,
// message counter, source and destination node or group ids, message
// extensions) and the protocol header (exchange flags, opcode, exchange id,
// protocol vendor and id, acknowledged counter, secured extensions), both
// little-endian on the wire. Encoding and decoding only; extensions are
// skipped when read and never written.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace chip {
namespace Transport {

enum class SessionType : uint8_t
{
    kUnicast = 0,
    kGroup   = 1,
};

struct PacketHeader
{
    static constexpr uint8_t kVersion    = 0;
    static constexpr size_t kMaxLength   = 1 + 2 + 1 + 4 + 8 + 8;
    static constexpr size_t kMinLength   = 1 + 2 + 1 + 4;

    uint16_t sessionId      = 0;
    SessionType sessionType = SessionType::kUnicast;
    bool privacy            = false;
    bool control            = false;
    uint32_t messageCounter = 0;
    std::optional<NodeId> sourceNodeId;
    std::optional<NodeId> destinationNodeId;
    std::optional<uint16_t> destinationGroupId;

    // Unsecured messages travel on session 0 of the unicast type.
    bool IsUnsecured() const { return sessionId == 0 && sessionType == SessionType::kUnicast; }
    // The security flags byte (P, C, MX and the session type), as the nonce uses it.
    uint8_t SecurityFlags() const;
    size_t EncodedLength() const;

    // Writes EncodedLength() bytes; CHIP_ERROR_BUFFER_TOO_SMALL when they do not fit.
    CHIP_ERROR Encode(uint8_t * buffer, size_t size, size_t & written) const;
    // CHIP_ERROR_INVALID_ARGUMENT for an unknown version, both destination
    // kinds at once or a truncated header; `consumed` covers the extensions.
    static CHIP_ERROR Decode(const uint8_t * data, size_t length, PacketHeader & header, size_t & consumed);
};

struct PayloadHeader
{
    static constexpr size_t kMaxLength = 1 + 1 + 2 + 2 + 2 + 4;

    bool initiator   = false;
    bool needsAck    = false; // the R flag: the sender wants an acknowledgement
    uint8_t opcode   = 0;
    uint16_t exchangeId = 0;
    std::optional<uint16_t> protocolVendorId;
    uint16_t protocolId = 0;
    std::optional<uint32_t> ackMessageCounter;

    size_t EncodedLength() const;
    CHIP_ERROR Encode(uint8_t * buffer, size_t size, size_t & written) const;
    static CHIP_ERROR Decode(const uint8_t * data, size_t length, PayloadHeader & header, size_t & consumed);
};

} // namespace Transport
} // namespace chip
