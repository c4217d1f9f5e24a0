// The node's own device-attestation credentials, for an attestation of the
// node itself. A controller only has to install one.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>

namespace chip {
namespace Credentials {

class DeviceAttestationCredentialsProvider
{
public:
    virtual ~DeviceAttestationCredentialsProvider() = default;

    virtual CHIP_ERROR GetCertificationDeclaration(MutableByteSpan & outCertificationDeclaration)   = 0;
    virtual CHIP_ERROR GetFirmwareInformation(MutableByteSpan & outFirmwareInformation)             = 0;
    virtual CHIP_ERROR GetDeviceAttestationCert(MutableByteSpan & outDacBuffer)                     = 0;
    virtual CHIP_ERROR GetProductAttestationIntermediateCert(MutableByteSpan & outPaiBuffer)        = 0;
    virtual CHIP_ERROR SignWithDeviceAttestationKey(const ByteSpan & messageToSign, MutableByteSpan & outSignature) = 0;
};

// Null until one is set; the caller keeps ownership.
DeviceAttestationCredentialsProvider * GetDeviceAttestationCredentialsProvider();
void SetDeviceAttestationCredentialsProvider(DeviceAttestationCredentialsProvider * provider);

} // namespace Credentials
} // namespace chip
