// The target of a command in an invoke request.
#pragma once

#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {

// Says whether the endpoint id or the group id addresses the command; the path stores both ids
// whichever flag is given.
enum class CommandPathFlags : uint8_t
{
    kEndpointIdValid = 0x01,
    kGroupIdValid    = 0x02,
};

struct CommandPathParams
{
    CommandPathParams(EndpointId aEndpointId, GroupId aGroupId, ClusterId aClusterId, CommandId aCommandId,
                      CommandPathFlags aFlags = CommandPathFlags::kEndpointIdValid) :
        mEndpointId(aEndpointId),
        mGroupId(aGroupId), mClusterId(aClusterId), mCommandId(aCommandId), mFlags(aFlags)
    {}

    // Tests equality, not a bit, so 0x03 (both flags) is no group path;
    // CommandSender::AddRequestData refuses group paths with CHIP_ERROR_INVALID_ARGUMENT.
    bool IsGroupCommandPath() const { return mFlags == CommandPathFlags::kGroupIdValid; }

    EndpointId mEndpointId = 0;
    GroupId mGroupId       = 0;
    ClusterId mClusterId   = 0;
    CommandId mCommandId   = 0;
    // Needs no initializer: the constructor sets it, to kEndpointIdValid by default.
    CommandPathFlags mFlags;
};

} // namespace app
} // namespace chip
