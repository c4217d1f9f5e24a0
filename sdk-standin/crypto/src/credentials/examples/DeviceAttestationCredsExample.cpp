/*
 * Holds the process-wide provider of device attestation credentials and offers an example one. The
 * example is not installed by itself: a caller has to pass it to the setter. Its methods answer
 * CHIP_ERROR_NOT_IMPLEMENTED, so it supplies no certificates and no signatures.
 */
#include <credentials/examples/DeviceAttestationCredsExample.h>

namespace chip {
namespace Credentials {

namespace {

// Borrowed, not owned. Null until a provider is set, so users of the getter must expect null.
DeviceAttestationCredentialsProvider * gProvider = nullptr;

class ExampleDACProvider : public DeviceAttestationCredentialsProvider
{
public:
    CHIP_ERROR GetCertificationDeclaration(MutableByteSpan &) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR GetFirmwareInformation(MutableByteSpan &) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR GetDeviceAttestationCert(MutableByteSpan &) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR GetProductAttestationIntermediateCert(MutableByteSpan &) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR SignWithDeviceAttestationKey(const ByteSpan &, MutableByteSpan &) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
};

} // namespace

DeviceAttestationCredentialsProvider * GetDeviceAttestationCredentialsProvider()
{
    return gProvider;
}

void SetDeviceAttestationCredentialsProvider(DeviceAttestationCredentialsProvider * provider)
{
    // Null is ignored, so a provider can be replaced but not removed.
    if (provider != nullptr)
        gProvider = provider;
}

namespace Examples {

DeviceAttestationCredentialsProvider * GetExampleDACProvider()
{
    // Built on the first call and shared by later ones; callers must not delete it.
    static ExampleDACProvider provider;
    return &provider;
}

} // namespace Examples
} // namespace Credentials
} // namespace chip
