// What kind of payload a session must be able to carry.
#pragma once

#include <cstdint>

namespace chip {

enum class TransportPayloadCapability : uint8_t
{
    kMRPPayload,                 // messages that fit the reliable UDP transport
    kLargePayload,               // messages that need TCP
    kMRPOrTCPCompatiblePayload,
};

} // namespace chip
