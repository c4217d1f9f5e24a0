// The Interaction Model's InvokeRequest and InvokeResponse messages for one
// command, as TLV: the request with its CommandPathIB (a list) and fields,
// the response read back as either the response command's fields or a
// CommandStatusIB's status.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>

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

} // namespace InteractionModel
} // namespace chip
