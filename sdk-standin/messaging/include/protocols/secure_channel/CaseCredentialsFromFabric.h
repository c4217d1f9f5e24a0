// The controller's CASE credentials on one of its fabrics, gathered from
// where the stack keeps them: the NOC chain (Matter TLV form) from the
// operational certificate store, the operational key of this run from the
// fabric table, and the IPK epoch key from key set 0 of the group data
// provider. CHIP_ERROR_NOT_FOUND when no fabric has this compressed fabric
// id and node id; CHIP_ERROR_INCORRECT_STATE when it has no operational key
// in this run; the store's error when a certificate or the IPK is missing.
#pragma once

#include <credentials/FabricTable.h>
#include <credentials/GroupDataProvider.h>
#include <credentials/PersistentStorageOpCertStore.h>
#include <protocols/secure_channel/CaseHandshake.h>

namespace chip {
namespace SecureChannel {

CHIP_ERROR GetCaseCredentials(const FabricTable & fabrics, const Credentials::OperationalCertificateStore & certificates,
                              Credentials::GroupDataProvider & groups, CompressedFabricId compressedFabricId, NodeId localNodeId,
                              CaseFabricCredentials & out);

} // namespace SecureChannel
} // namespace chip
