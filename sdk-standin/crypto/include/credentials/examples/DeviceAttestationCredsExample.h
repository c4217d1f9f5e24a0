// The example provider of a controller's own attestation credentials. The
// stand-in carries no test credentials: every request answers
// CHIP_ERROR_NOT_IMPLEMENTED (a controller never attests itself here).
#pragma once

#include <credentials/DeviceAttestationCredsProvider.h>

namespace chip {
namespace Credentials {
namespace Examples {

DeviceAttestationCredentialsProvider * GetExampleDACProvider();

} // namespace Examples
} // namespace Credentials
} // namespace chip
