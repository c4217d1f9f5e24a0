// A PAA trust store loaded once from a directory: every regular file (or link to
// one) directly in it whose name ends in ".der" and holds a CA certificate with a
// subject key id. Files that do not parse are skipped.
#pragma once

#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>

#include <vector>

namespace chip {
namespace Credentials {

class FileAttestationTrustStore : public AttestationTrustStore
{
public:
    // Initialised when the directory could be listed, even if nothing in it loaded.
    explicit FileAttestationTrustStore(const char * paaTrustStorePath = nullptr);

    bool IsInitialized() const { return mIsInitialized; }
    // Number of PAA certificates loaded.
    size_t size() const { return mPAADerCerts.size(); }

    CHIP_ERROR GetProductAttestationAuthorityCert(ByteSpan skid,
                                                  MutableByteSpan & outPaaDerBuffer) const override;

private:
    struct Paa
    {
        std::vector<uint8_t> der;
        std::vector<uint8_t> skid;
    };

    bool mIsInitialized = false;
    std::vector<Paa> mPAADerCerts;
};

} // namespace Credentials
} // namespace chip
