// The Interaction Model's InvokeRequest and InvokeResponse messages as TLV:
// for one command, the request with its CommandPathIB (a list) and fields,
// the response read back as either the response command's fields or a
// CommandStatusIB's status; and whole messages of several commands.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <transport/InteractionTransport.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace chip {
namespace InteractionModel {

inline constexpr uint8_t kInvokeRequestOpcode  = 0x08;
inline constexpr uint8_t kInvokeResponseOpcode = 0x09;
inline constexpr uint8_t kStatusResponseOpcode = 0x01;
inline constexpr uint8_t kInteractionModelRevision = 11;

struct CommandPath
{
    EndpointId endpoint = 0;
    ClusterId cluster   = 0;
    CommandId command   = 0;
};

// `fields`: one anonymous TLV structure, copied in as the CommandFields.
CHIP_ERROR EncodeInvokeRequest(const CommandPath & path, const std::vector<uint8_t> & fields, std::vector<uint8_t> & out);

struct InvokeResult
{
    CommandPath path;
    // The response command's fields (one anonymous structure) when it answered with data.
    std::optional<std::vector<uint8_t>> fields;
    uint8_t status = 0; // the IM status of a CommandStatusIB (0: success)
};

// The first InvokeResponseIB.
CHIP_ERROR DecodeInvokeResponse(const std::vector<uint8_t> & payload, InvokeResult & result);
// A StatusResponse's status code.
CHIP_ERROR DecodeStatusResponse(const std::vector<uint8_t> & payload, uint8_t & status);

// Whole invoke messages as the interaction transport carries them: every
// command of the request and every InvokeResponseIB of the answer. A timed
// invoke sets the TimedRequest flag; its TimedRequest message goes first.
CHIP_ERROR EncodeInvokeRequestMessage(const Transport::InvokeRequestMessage & message, std::vector<uint8_t> & out);
CHIP_ERROR DecodeInvokeRequestMessage(const std::vector<uint8_t> & payload, Transport::InvokeRequestMessage & message);
CHIP_ERROR EncodeInvokeResponseMessage(const Transport::InvokeResponseMessage & message, std::vector<uint8_t> & out);
CHIP_ERROR DecodeInvokeResponseMessage(const std::vector<uint8_t> & payload, Transport::InvokeResponseMessage & message);

} // namespace InteractionModel
} // namespace chip
