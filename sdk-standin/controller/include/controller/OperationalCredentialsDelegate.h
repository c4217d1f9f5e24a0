// The commissioner's source of operational certificates: it turns a device's
// certificate signing request into a NOC chain for the fabric.
#pragma once

#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/CHIPCallback.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>
#include <lib/support/Span.h>

namespace chip {
namespace Controller {

// Reports a generated chain (Matter TLV form) or the error that stopped it.
// The stand-in's issuer leaves `ipk` missing: the commissioner installs the
// IPK its own fabric holds in key set 0.
using OnNOCChainGeneration = void (*)(void * context, CHIP_ERROR status, const ByteSpan & noc, const ByteSpan & icac,
                                      const ByteSpan & rcac, Optional<Crypto::IdentityProtectionKeySpan> ipk,
                                      Optional<NodeId> adminSubject);

inline constexpr size_t kCSRNonceLength = 32;
inline constexpr size_t kAttestationNonceLength = 32;

class OperationalCredentialsDelegate
{
public:
    virtual ~OperationalCredentialsDelegate() = default;

    // `csrElements` is the device's NOCSRElements TLV structure (the DER CSR
    // under tag 1, the nonce under tag 2). On success the callback has run
    // before the function returns; an error is returned without calling it.
    virtual CHIP_ERROR GenerateNOCChain(const ByteSpan & csrElements, const ByteSpan & csrNonce, const ByteSpan & attestationSignature,
                                        const ByteSpan & attestationChallenge, const ByteSpan & DAC, const ByteSpan & PAI,
                                        Callback::Callback<OnNOCChainGeneration> * onCompletion) = 0;

    virtual void SetNodeIdForNextNOCRequest(NodeId nodeId) {}
    virtual void SetFabricIdForNextNOCRequest(FabricId fabricId) {}

    // A fresh random nonce for the next CSR request.
    virtual CHIP_ERROR ObtainCsrNonce(MutableByteSpan & csrNonce)
    {
        VerifyOrReturnError(csrNonce.size() >= kCSRNonceLength, CHIP_ERROR_BUFFER_TOO_SMALL);
        csrNonce.reduce_size(kCSRNonceLength);
        return Crypto::DRBG_get_bytes(csrNonce.data(), kCSRNonceLength);
    }
};

} // namespace Controller
} // namespace chip
