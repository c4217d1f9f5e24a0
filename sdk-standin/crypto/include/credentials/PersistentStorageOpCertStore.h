// The fabric table's certificate store over the key-value store: per fabric
// index the root ("f/<index hex>/r"), intermediate ("f/<index>/i") and
// operational ("f/<index>/n") certificates in the Matter TLV form. New
// certificates stay pending until committed; reverting drops them.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>
#include <lib/core/DataModelTypes.h>
#include <lib/support/Span.h>

#include <string>
#include <vector>

namespace chip {
namespace Credentials {

class OperationalCertificateStore
{
public:
    enum class CertChainElement : uint8_t
    {
        kRcac = 0,
        kIcac = 1,
        kNoc  = 2,
    };

    virtual ~OperationalCertificateStore() = default;

    virtual bool HasCertificateForFabric(FabricIndex fabricIndex, CertChainElement element) const = 0;
    virtual CHIP_ERROR AddNewTrustedRootCertForFabric(FabricIndex fabricIndex, const ByteSpan & rcac) = 0;
    virtual CHIP_ERROR AddNewOpCertsForFabric(FabricIndex fabricIndex, const ByteSpan & noc, const ByteSpan & icac) = 0;
    virtual CHIP_ERROR UpdateOpCertsForFabric(FabricIndex fabricIndex, const ByteSpan & noc, const ByteSpan & icac) = 0;
    virtual CHIP_ERROR CommitOpCertsForFabric(FabricIndex fabricIndex) = 0;
    virtual void RevertPendingOpCerts() = 0;
    virtual CHIP_ERROR RemoveOpCertsForFabric(FabricIndex fabricIndex) = 0;
    // Pending certificates of the fabric first, else the committed ones.
    // CHIP_ERROR_NOT_FOUND when the fabric has no such certificate.
    virtual CHIP_ERROR GetCertificate(FabricIndex fabricIndex, CertChainElement element, MutableByteSpan & outCertificate) const = 0;
};

class PersistentStorageOpCertStore : public OperationalCertificateStore
{
public:
    PersistentStorageOpCertStore() = default;
    ~PersistentStorageOpCertStore() override { Finish(); }

    // Reverts pending certificates, then works on `storage`.
    CHIP_ERROR Init(PersistentStorageDelegate * storage);
    void Finish();

    bool HasPendingRootCert() const { return mPending.root; }
    bool HasPendingNocChain() const { return mPending.chain; }

    bool HasCertificateForFabric(FabricIndex fabricIndex, CertChainElement element) const override;
    CHIP_ERROR AddNewTrustedRootCertForFabric(FabricIndex fabricIndex, const ByteSpan & rcac) override;
    CHIP_ERROR AddNewOpCertsForFabric(FabricIndex fabricIndex, const ByteSpan & noc, const ByteSpan & icac) override;
    CHIP_ERROR UpdateOpCertsForFabric(FabricIndex fabricIndex, const ByteSpan & noc, const ByteSpan & icac) override;
    CHIP_ERROR CommitOpCertsForFabric(FabricIndex fabricIndex) override;
    void RevertPendingOpCerts() override;
    CHIP_ERROR RemoveOpCertsForFabric(FabricIndex fabricIndex) override;
    CHIP_ERROR GetCertificate(FabricIndex fabricIndex, CertChainElement element, MutableByteSpan & outCertificate) const override;

    // "f/<index in lower-case hex>/<r|i|n>"
    static std::string StorageKey(FabricIndex fabricIndex, CertChainElement element);

private:
    struct Pending
    {
        FabricIndex fabricIndex = kUndefinedFabricIndex;
        bool root               = false;
        bool chain              = false;
        bool isUpdate           = false;
        std::vector<uint8_t> rcac, icac, noc;
    };

    CHIP_ERROR ReadStored(FabricIndex fabricIndex, CertChainElement element, MutableByteSpan & out) const;

    PersistentStorageDelegate * mStorage = nullptr;
    Pending mPending;
};

} // namespace Credentials
} // namespace chip
