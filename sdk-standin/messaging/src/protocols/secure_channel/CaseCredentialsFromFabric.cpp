/*
 * Collects what a CASE handshake needs from the stored fabric data: the certificates, the identity
 * protection key, the ids and the operational key. The fabric is found by compressed fabric id and
 * node id, and its index then selects the certificates and the key set. The result is built in a
 * local and moved to out only when each step has succeeded.
 */
#include <protocols/secure_channel/CaseCredentialsFromFabric.h>

#include <credentials/CHIPCert.h>

#include <cstring>

namespace chip {
namespace SecureChannel {
namespace {

using Element = Credentials::OperationalCertificateStore::CertChainElement;

// Offers a buffer of the maximum size, then trims it to the length the store reports. On failure
// out is empty.
CHIP_ERROR ReadCertificate(const Credentials::OperationalCertificateStore & certificates, FabricIndex index, Element element,
                           std::vector<uint8_t> & out)
{
    out.assign(Credentials::kMaxCHIPCertLength, 0);
    MutableByteSpan span(out.data(), out.size());
    CHIP_ERROR err = certificates.GetCertificate(index, element, span);
    out.resize(err == CHIP_NO_ERROR ? span.size() : 0);
    return err;
}

} // namespace

CHIP_ERROR GetCaseCredentials(const FabricTable & fabrics, const Credentials::OperationalCertificateStore & certificates,
                              Credentials::GroupDataProvider & groups, CompressedFabricId compressedFabricId, NodeId localNodeId,
                              CaseFabricCredentials & out)
{
    const FabricInfo * fabric = nullptr;
    // Valid fabric indexes run from 1 to 254; the search stops at the first match.
    for (unsigned index = 1; index <= 254 && fabric == nullptr; ++index)
    {
        const FabricInfo * candidate = fabrics.FindFabricWithIndex(static_cast<FabricIndex>(index));
        if (candidate != nullptr && candidate->GetCompressedFabricId() == compressedFabricId && candidate->GetNodeId() == localNodeId)
            fabric = candidate;
    }
    VerifyOrReturnError(fabric != nullptr, CHIP_ERROR_NOT_FOUND);
    VerifyOrReturnError(fabric->GetOperationalKey() != nullptr, CHIP_ERROR_INCORRECT_STATE);

    CaseFabricCredentials credentials;
    const FabricIndex index = fabric->GetFabricIndex();
    ReturnErrorOnFailure(ReadCertificate(certificates, index, Element::kRcac, credentials.rcac));
    ReturnErrorOnFailure(ReadCertificate(certificates, index, Element::kNoc, credentials.noc));
    CHIP_ERROR err = ReadCertificate(certificates, index, Element::kIcac, credentials.icac);
    // The intermediate certificate is optional: not found leaves icac empty, which the handshake
    // reads as a chain without one.
    VerifyOrReturnError(err == CHIP_NO_ERROR || err == CHIP_ERROR_NOT_FOUND, err);

    Credentials::GroupDataProvider::KeySet keys;
    ReturnErrorOnFailure(groups.GetIpkKeySet(index, keys));
    VerifyOrReturnError(keys.num_keys_used > 0, CHIP_ERROR_NOT_FOUND);
    std::memcpy(credentials.ipkEpochKey.data(), keys.epoch_keys[0].key, credentials.ipkEpochKey.size());
    for (auto & key : keys.epoch_keys)
        Crypto::ClearSecretData(key.key, sizeof(key.key));

    // Only the pointer is taken, so the key must outlive these credentials.
    credentials.operationalKey     = fabric->GetOperationalKey();
    credentials.fabricId           = fabric->GetFabricId();
    credentials.localNodeId        = fabric->GetNodeId();
    credentials.compressedFabricId = fabric->GetCompressedFabricId();
    Crypto::ClearSecretData(out.ipkEpochKey);
    out = std::move(credentials);
    // Moving fixed-size key bytes copies them, so the local is wiped too.
    Crypto::ClearSecretData(credentials.ipkEpochKey);
    return CHIP_NO_ERROR;
}

} // namespace SecureChannel
} // namespace chip
