// What the network transports need of the controller stack, without the
// stack's own headers (its messaging types and the message layer's share
// names): the stack's listen socket and its controllers' CASE credentials,
// as DeviceControllerFactory::GetListenSocket and GetCaseCredentials give them.
// Matter thread.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <protocols/secure_channel/CaseHandshake.h>

namespace chip {
namespace Controller {

int GetControllerStackListenSocket();
CHIP_ERROR GetControllerStackCaseCredentials(CompressedFabricId compressedFabricId, NodeId controllerNodeId,
                                             SecureChannel::CaseFabricCredentials & out);

} // namespace Controller
} // namespace chip
