// Interaction-model status codes (Matter core specification, 8.10).
#pragma once

#include <cstdint>

namespace chip {
namespace Protocols {
namespace InteractionModel {

// Gives each interaction outcome a fixed one-byte code, which StatusName turns into text for
// display. Because the underlying type is fixed, a Status may also hold a byte that matches no
// enumerator, so code that switches on it needs a fallback.
enum class Status : uint8_t
{
    // Zero means success, so a value-initialised Status reads as Success.
    Success                = 0x00,
    Failure                = 0x01,
    InvalidSubscription    = 0x7D,
    UnsupportedAccess      = 0x7E,
    UnsupportedEndpoint    = 0x7F,
    InvalidAction          = 0x80,
    UnsupportedCommand     = 0x81,
    // The codes have gaps, so each keeps its explicit value: without one, this enumerator would
    // become 0x82.
    InvalidCommand         = 0x85,
    UnsupportedAttribute   = 0x86,
    ConstraintError        = 0x87,
    UnsupportedWrite       = 0x88,
    ResourceExhausted      = 0x89,
    NotFound               = 0x8B,
    UnreportableAttribute  = 0x8C,
    InvalidDataType        = 0x8D,
    UnsupportedRead        = 0x8F,
    DataVersionMismatch    = 0x92,
    Timeout                = 0x94,
    Busy                   = 0x9C,
    UnsupportedCluster     = 0xC3,
    NoUpstreamSubscription = 0xC5,
    NeedsTimedInteraction  = 0xC6,
    UnsupportedEvent       = 0xC7,
    PathsExhausted         = 0xC8,
    TimedRequestMismatch   = 0xC9,
    FailsafeRequired       = 0xCA,
    InvalidInState         = 0xCB,
    NoCommandResponse      = 0xCC,
};

// The Matter core specification's name of a status ("UNSUPPORTED_ENDPOINT"), "Unknown" for others.
const char * StatusName(Status status);

} // namespace InteractionModel
} // namespace Protocols
} // namespace chip
