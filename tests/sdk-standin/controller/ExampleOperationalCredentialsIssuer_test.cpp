/*
 * Checks that an operational credentials issuer produces certificate chains that OpenSSL accepts,
 * keeps its CA across restarts, and refuses bad state, keys and input. Tests get chains either
 * straight from IssueChain as X.509 DER, or through GenerateNOCChain and a callback that receives
 * the certificates already in Matter TLV form. ToChip turns DER into TLV where a test needs to
 * look inside. The in-memory storage is the only state that passes from one issuer to the next, so
 * a test imitates a restart by building a second issuer on the same storage. Initialize has to
 * succeed before an issuer can produce a chain.
 */
#include <controller/ExampleOperationalCredentialsIssuer.h>
#include <credentials/CHIPCert.h>
#include <lib/core/TLV.h>

#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "support/MemoryStorage.h"

#include <map>
#include <string>
#include <vector>

using namespace chip;
using chip::Controller::ExampleOperationalCredentialsIssuer;

namespace {

using testsupport::MemoryStorage;

// One issued chain in DER, each vector cut to its certificate's length. The restart test compares
// these bytes directly with what the issuer stored.
struct Chain
{
    std::vector<uint8_t> rcac, icac, noc;
};

// Issues a chain for the key's public half and hands the issuer's error back unasserted, so the
// same helper serves success and refusal tests. bufferSize applies to each of the three buffers;
// passing 100 provokes the too-small error.
CHIP_ERROR IssueChain(ExampleOperationalCredentialsIssuer & issuer, const Crypto::P256Keypair & key, Chain & chain,
                      NodeId node = 112233, FabricId fabric = 1, size_t bufferSize = Credentials::kMaxDERCertLength)
{
    chain.rcac.assign(bufferSize, 0);
    chain.icac.assign(bufferSize, 0);
    chain.noc.assign(bufferSize, 0);
    // The issuer shrinks these spans to the bytes it wrote. The vectors are resized from them
    // afterwards, otherwise zero padding would remain and break both parsing and byte comparison.
    MutableByteSpan rcac(chain.rcac.data(), bufferSize), icac(chain.icac.data(), bufferSize), noc(chain.noc.data(), bufferSize);
    CHIP_ERROR err = issuer.GenerateNOCChainAfterValidation(node, fabric, kUndefinedCATs, key.Pubkey(), rcac, icac, noc);
    chain.rcac.resize(rcac.size());
    chain.icac.resize(icac.size());
    chain.noc.resize(noc.size());
    return err;
}

// The caller owns the result and must free it. d2i_X509 advances the pointer it is given, hence
// the local p.
X509 * ToX509(const std::vector<uint8_t> & der)
{
    const unsigned char * p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// OpenSSL's own verdict on NOC -> ICAC -> RCAC.
bool OpenSslVerifies(const Chain & chain)
{
    X509 * root = ToX509(chain.rcac);
    X509 * inter = ToX509(chain.icac);
    X509 * leaf  = ToX509(chain.noc);
    X509_STORE * store = X509_STORE_new();
    // Only the root goes in the trusted store. The intermediate is passed as untrusted, so it
    // counts only if its signature leads back to that root.
    X509_STORE_add_cert(store, root);
    STACK_OF(X509) * untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, inter);
    X509_STORE_CTX * ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, untrusted);
    // Matter's subject attributes are unknown to OpenSSL but not critical; the
    // extended key usage of the NOC does not fit any purpose OpenSSL checks by default.
    const bool ok = X509_verify_cert(ctx) == 1;
    // The context goes first because it refers to the store, the stack and the leaf. The store
    // holds its own reference to the root, while sk_X509_free releases just the stack and not its
    // elements, so each certificate still needs its one X509_free.
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    X509_free(root);
    X509_free(inter);
    X509_free(leaf);
    return ok;
}

// Converts DER to Matter TLV. A failure is recorded with EXPECT because the fatal ASSERT macros
// return without a value and cannot be used in a function that returns one.
std::vector<uint8_t> ToChip(const std::vector<uint8_t> & der)
{
    std::vector<uint8_t> out(Credentials::kMaxCHIPCertLength);
    MutableByteSpan span(out.data(), out.size());
    EXPECT_EQ(Credentials::ConvertX509CertToChipCert(ByteSpan(der.data(), der.size()), span), CHIP_NO_ERROR);
    out.resize(span.size());
    return out;
}

// Gives a key pair in the form the issuer keeps in storage, so a test can swap the CA key for
// another valid one.
std::vector<uint8_t> Serialized(const Crypto::P256Keypair & key)
{
    Crypto::P256SerializedKeypair s;
    EXPECT_EQ(key.Serialize(s), CHIP_NO_ERROR);
    return std::vector<uint8_t>(s.ConstBytes(), s.ConstBytes() + s.Length());
}

} // namespace

TEST(ExampleOperationalCredentialsIssuer, CreatesTheCaOnceAndKeepsTheRootAcrossStarts)
{
    MemoryStorage storage;
    Crypto::P256Keypair first, second;
    ASSERT_EQ(first.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    ASSERT_EQ(second.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);

    // Chain a comes from the first issuer and b from the second. Each issuer lives in its own
    // scope, so nothing but storage can carry the root over.
    Chain a, b;
    {
        ExampleOperationalCredentialsIssuer issuer;
        ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
        // 97 bytes are a 65-byte uncompressed public key followed by a 32-byte private key.
        EXPECT_EQ(storage.values.at("ExampleOpCredsCAKey0").size(), 97u);
        EXPECT_EQ(storage.values.at("ExampleOpCredsICAKey0").size(), 97u);
        EXPECT_EQ(storage.values.count("ExampleCARootCert0"), 0u) << "certificates are issued on first use";
        ASSERT_EQ(IssueChain(issuer, first, a), CHIP_NO_ERROR);
    }
    // Taken before the second start, to show later that Initialize loaded the key rather than
    // making a new one.
    const auto storedCaKey = storage.values.at("ExampleOpCredsCAKey0");
    EXPECT_EQ(storage.values.at("ExampleCARootCert0"), a.rcac);
    EXPECT_EQ(storage.values.at("ExampleCAIntermediateCert0"), a.icac);
    {
        ExampleOperationalCredentialsIssuer issuer;
        ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
        ASSERT_EQ(IssueChain(issuer, second, b), CHIP_NO_ERROR);
    }
    EXPECT_EQ(storage.values.at("ExampleOpCredsCAKey0"), storedCaKey);
    EXPECT_EQ(a.rcac, b.rcac);
    EXPECT_EQ(a.icac, b.icac);
    EXPECT_NE(a.noc, b.noc);
    EXPECT_TRUE(OpenSslVerifies(a));
    EXPECT_TRUE(OpenSslVerifies(b));

    // The root's key is the stored CA key, in both encodings of the root.
    Crypto::P256PublicKey fromX509;
    ASSERT_EQ(Crypto::ExtractPubkeyFromX509Cert(ByteSpan(a.rcac.data(), a.rcac.size()), fromX509), CHIP_NO_ERROR);
    // The first 65 of the 97 stored bytes are the public key; the private part is left out of the
    // comparison.
    EXPECT_TRUE(std::equal(storedCaKey.begin(), storedCaKey.begin() + 65, fromX509.ConstBytes()));
    const auto rcacTlv = ToChip(a.rcac);
    // A span owns no bytes, so the TLV vector it was extracted from must stay alive while it is
    // read. The same variable is pointed at the NOC's key further down.
    Crypto::P256PublicKeySpan fromTlv;
    ASSERT_EQ(Credentials::ExtractPublicKeyFromChipCert(ByteSpan(rcacTlv.data(), rcacTlv.size()), fromTlv), CHIP_NO_ERROR);
    EXPECT_TRUE(std::equal(fromTlv.begin(), fromTlv.end(), fromX509.ConstBytes()));

    // The NOC names the node, the fabric and the operational key it was issued for.
    const auto nocTlv = ToChip(b.noc);
    NodeId node     = 0;
    FabricId fabric = 0;
    ASSERT_EQ(Credentials::ExtractNodeIdFabricIdFromOpCert(ByteSpan(nocTlv.data(), nocTlv.size()), &node, &fabric), CHIP_NO_ERROR);
    EXPECT_EQ(node, 112233u);
    EXPECT_EQ(fabric, 1u);
    ASSERT_EQ(Credentials::ExtractPublicKeyFromChipCert(ByteSpan(nocTlv.data(), nocTlv.size()), fromTlv), CHIP_NO_ERROR);
    EXPECT_TRUE(std::equal(fromTlv.begin(), fromTlv.end(), second.Pubkey().ConstBytes()));
}

TEST(ExampleOperationalCredentialsIssuer, RefusesBadStateInputsAndStoredKeys)
{
    MemoryStorage storage;
    Crypto::P256Keypair key;
    ASSERT_EQ(key.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    Chain chain;

    ExampleOperationalCredentialsIssuer uninitialised;
    EXPECT_EQ(IssueChain(uninitialised, key, chain), CHIP_ERROR_INCORRECT_STATE);

    ExampleOperationalCredentialsIssuer issuer;
    ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
    // Valid arguments with 100-byte buffers, so size is the only possible objection. The next two
    // calls use full-size buffers and set first the node id, then the fabric id, to zero.
    EXPECT_EQ(IssueChain(issuer, key, chain, 112233, 1, 100), CHIP_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(IssueChain(issuer, key, chain, 0, 1), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(IssueChain(issuer, key, chain, 112233, 0), CHIP_ERROR_INVALID_ARGUMENT);

    // A stored CA key that does not load is never replaced by a new one.
    storage.values["ExampleOpCredsCAKey0"][80] ^= 0xFF;
    // Copied after the damage, so the last check shows that the failed start left even the broken
    // value as it was. Offset 80 is byte 15 of the private part (80 - 65), which leaves the public
    // key intact, and XOR with 0xFF is certain to change the byte.
    const auto damaged = storage.values["ExampleOpCredsCAKey0"];
    ExampleOperationalCredentialsIssuer restarted;
    EXPECT_NE(restarted.Initialize(storage), CHIP_NO_ERROR);
    EXPECT_EQ(storage.values["ExampleOpCredsCAKey0"], damaged);
}

TEST(ExampleOperationalCredentialsIssuer, StoredRootMustBelongToTheStoredKey)
{
    MemoryStorage storage;
    Crypto::P256Keypair key;
    ASSERT_EQ(key.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    Chain chain;
    {
        ExampleOperationalCredentialsIssuer issuer;
        ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
        // Needed to get a root into storage, since Initialize alone stores just the keys.
        ASSERT_EQ(IssueChain(issuer, key, chain), CHIP_NO_ERROR);
    }
    Crypto::P256Keypair other;
    ASSERT_EQ(other.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    // Unlike a damaged key, this one is a valid pair and loads. Initialize therefore succeeds, and
    // the mismatch with the stored root shows up only when a chain is requested.
    storage.values["ExampleOpCredsCAKey0"] = Serialized(other);
    ExampleOperationalCredentialsIssuer issuer;
    ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
    EXPECT_EQ(IssueChain(issuer, key, chain), CHIP_ERROR_INTERNAL);
}

namespace {

// Records what the issuer's callback delivers. The starting values are the opposite of what
// success looks like: an error status and ipkGiven set to true, so a callback that never ran
// cannot pass for a good one.
struct ChainReceiver
{
    int calls = 0;
    CHIP_ERROR status = CHIP_ERROR_INTERNAL;
    std::vector<uint8_t> noc, icac, rcac;
    bool ipkGiven = true;

    // The certificates arrive as NOC, ICAC, RCAC, the reverse of the order in IssueChain. All
    // three have the same type, so a mix-up would still compile.
    static void OnChain(void * context, CHIP_ERROR status, const ByteSpan & noc, const ByteSpan & icac, const ByteSpan & rcac,
                        Optional<Crypto::IdentityProtectionKeySpan> ipk, Optional<NodeId>)
    {
        // The context must be the ChainReceiver registered with the callback; nothing checks the
        // cast.
        auto * self = static_cast<ChainReceiver *>(context);
        ++self->calls;
        self->status = status;
        // The bytes are copied because the spans are only views of the issuer's data.
        self->noc.assign(noc.begin(), noc.end());
        self->icac.assign(icac.begin(), icac.end());
        self->rcac.assign(rcac.begin(), rcac.end());
        self->ipkGiven = ipk.HasValue();
    }
};

// Builds the TLV structure a device answers with: the CSR under context tag 1 and the nonce under
// tag 2. Both must fit in 600 bytes with their TLV overhead, or a write fails and the test records
// it.
std::vector<uint8_t> CsrElements(const std::vector<uint8_t> & csr, const std::vector<uint8_t> & nonce)
{
    std::vector<uint8_t> out(600);
    TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    TLV::TLVType outer;
    EXPECT_EQ(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer), CHIP_NO_ERROR);
    EXPECT_EQ(writer.Put(TLV::ContextTag(1), ByteSpan(csr.data(), csr.size())), CHIP_NO_ERROR);
    EXPECT_EQ(writer.Put(TLV::ContextTag(2), ByteSpan(nonce.data(), nonce.size())), CHIP_NO_ERROR);
    EXPECT_EQ(writer.EndContainer(outer), CHIP_NO_ERROR);
    // Drops the unused tail, so the issuer sees the structure alone.
    out.resize(writer.GetLengthWritten());
    return out;
}

} // namespace

TEST(ExampleOperationalCredentialsIssuer, IssuesADeviceNocFromItsCsr)
{
    MemoryStorage storage;
    ExampleOperationalCredentialsIssuer issuer;
    ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);

    Crypto::P256Keypair device;
    ASSERT_EQ(device.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    std::vector<uint8_t> csr(Crypto::kMIN_CSR_Buffer_Size);
    size_t csrLength = csr.size();
    // csrLength goes in as the buffer's capacity and comes back as the CSR's length.
    ASSERT_EQ(device.NewCertificateSigningRequest(csr.data(), csrLength), CHIP_NO_ERROR);
    csr.resize(csrLength);
    std::vector<uint8_t> nonce(Controller::kCSRNonceLength, 0x5A);

    ChainReceiver receiver;
    Callback::Callback<Controller::OnNOCChainGeneration> callback(&ChainReceiver::OnChain, &receiver);
    // Has to come before the request, which takes no node id of its own. No fabric is set here,
    // and the NOC is expected to carry fabric 1.
    issuer.SetNodeIdForNextNOCRequest(0x1234);
    const auto elements = CsrElements(csr, nonce);
    const ByteSpan none;
    ASSERT_EQ(issuer.GenerateNOCChain(ByteSpan(elements.data(), elements.size()), ByteSpan(nonce.data(), nonce.size()), none, none,
                                      none, none, &callback),
              CHIP_NO_ERROR);
    // Checked straight after the call: the callback runs before GenerateNOCChain returns, so there
    // is nothing to wait for.
    ASSERT_EQ(receiver.calls, 1);
    EXPECT_EQ(receiver.status, CHIP_NO_ERROR);
    EXPECT_FALSE(receiver.ipkGiven);
    NodeId node     = 0;
    FabricId fabric = 0;
    // No ToChip here, because the callback already delivers TLV.
    ASSERT_EQ(Credentials::ExtractNodeIdFabricIdFromOpCert(ByteSpan(receiver.noc.data(), receiver.noc.size()), &node, &fabric),
              CHIP_NO_ERROR);
    EXPECT_EQ(node, 0x1234u);
    EXPECT_EQ(fabric, 1u);
    Crypto::P256PublicKeySpan key;
    ASSERT_EQ(Credentials::ExtractPublicKeyFromChipCert(ByteSpan(receiver.noc.data(), receiver.noc.size()), key), CHIP_NO_ERROR);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), device.Pubkey().ConstBytes()));

    // A CSR whose signature does not hold, or a nonce that is not the one
    // asked for, gets no chain.
    auto tampered = csr;
    // A CSR ends with its signature, so the fifth byte from the end belongs to it. Flipping one
    // bit keeps the DER lengths valid and leaves the signature check to refuse it.
    tampered[tampered.size() - 5] ^= 0x01;
    const auto badCsr = CsrElements(tampered, nonce);
    EXPECT_NE(issuer.GenerateNOCChain(ByteSpan(badCsr.data(), badCsr.size()), ByteSpan(nonce.data(), nonce.size()), none, none,
                                      none, none, &callback),
              CHIP_NO_ERROR);
    std::vector<uint8_t> otherNonce(Controller::kCSRNonceLength, 0x11);
    EXPECT_EQ(issuer.GenerateNOCChain(ByteSpan(elements.data(), elements.size()), ByteSpan(otherNonce.data(), otherNonce.size()),
                                      none, none, none, none, &callback),
              CHIP_ERROR_INVALID_ARGUMENT);
    const uint8_t garbage[] = { 0x15, 0x30, 0x01, 0x40 };
    EXPECT_NE(issuer.GenerateNOCChain(ByteSpan(garbage, sizeof(garbage)), none, none, none, none, none, &callback), CHIP_NO_ERROR);
    // Still the one call from the successful request: the three refusals are reported by return
    // value alone, without running the callback.
    EXPECT_EQ(receiver.calls, 1);
}

TEST(ChipCertificates, MatterTlvFormOfANoc)
{
    MemoryStorage storage;
    ExampleOperationalCredentialsIssuer issuer;
    ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
    Crypto::P256Keypair key;
    ASSERT_EQ(key.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    Chain chain;
    ASSERT_EQ(IssueChain(issuer, key, chain), CHIP_NO_ERROR);
    const auto noc = ToChip(chain.noc);
    EXPECT_LE(noc.size(), Credentials::kMaxCHIPCertLength);

    TLV::TLVReader reader;
    reader.Init(noc.data(), noc.size());
    ASSERT_EQ(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()), CHIP_NO_ERROR);
    TLV::TLVType outer;
    ASSERT_EQ(reader.EnterContainer(outer), CHIP_NO_ERROR);
    std::vector<uint32_t> tags;
    // Any error ends the loop, not just the end of the structure. The comparison of the collected
    // tags at the bottom is what reveals a walk that stopped early.
    while (reader.Next() == CHIP_NO_ERROR)
    {
        const uint32_t tag = TLV::TagNumFromTag(reader.GetTag());
        tags.push_back(tag);
        uint64_t value = 0;
        switch (tag)
        {
        case 2: // ecdsa-with-SHA256
        case 7: // EC public key
        case 8: // prime256v1
            ASSERT_EQ(reader.Get(value), CHIP_NO_ERROR);
            EXPECT_EQ(value, 1u) << tag;
            break;
        case 5: // no well-defined expiration
            ASSERT_EQ(reader.Get(value), CHIP_NO_ERROR);
            EXPECT_EQ(value, 0u);
            break;
        // Tag 9 is the uncompressed public key, 65 bytes. Tag 11 is the signature as raw r and s,
        // 32 bytes each, so it is always 64 bytes, whereas its DER form varies in length.
        case 9:
        case 11:
            EXPECT_EQ(reader.GetLength(), tag == 9 ? 65u : 64u);
            break;
        // The extensions are a nested list. The reader must leave it before the outer loop can go
        // on to tag 11. The braces are required too, since the jump to default may not skip the
        // initialisation of extTags.
        case 10: {
            TLV::TLVType extOuter;
            ASSERT_EQ(reader.EnterContainer(extOuter), CHIP_NO_ERROR);
            std::vector<uint32_t> extTags;
            while (reader.Next() == CHIP_NO_ERROR)
            {
                extTags.push_back(TLV::TagNumFromTag(reader.GetTag()));
                if (extTags.back() == 2)
                {
                    ASSERT_EQ(reader.Get(value), CHIP_NO_ERROR);
                    EXPECT_EQ(value, 0x01u) << "digitalSignature";
                }
            }
            ASSERT_EQ(reader.ExitContainer(extOuter), CHIP_NO_ERROR);
            EXPECT_EQ(extTags, (std::vector<uint32_t>{ 1, 2, 3, 4, 5 }));
            break;
        }
        default:
            break;
        }
    }
    // Comparing vectors checks order as well as presence: a missing, repeated or misplaced field
    // fails.
    EXPECT_EQ(tags, (std::vector<uint32_t>{ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
}

TEST(ChipCertificates, MalformedInputIsAnErrorNotACrash)
{
    MemoryStorage storage;
    ExampleOperationalCredentialsIssuer issuer;
    ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
    Crypto::P256Keypair key;
    ASSERT_EQ(key.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    Chain chain;
    ASSERT_EQ(IssueChain(issuer, key, chain), CHIP_NO_ERROR);
    const auto rcac = ToChip(chain.rcac);

    NodeId node;
    FabricId fabric;
    // The whole root parses, so the error is the specific "not found" rather than a parsing
    // failure.
    EXPECT_EQ(Credentials::ExtractNodeIdFabricIdFromOpCert(ByteSpan(rcac.data(), rcac.size()), &node, &fabric), CHIP_ERROR_NOT_FOUND)
        << "a root has no node id";
    Crypto::P256PublicKeySpan pub;
    // Cuts from an empty span up to one that lacks only the last byte. In that last case the
    // public key is still complete, as it comes before the signature, yet extraction must fail:
    // the structure has to be read to its end.
    for (size_t cut : { size_t(0), size_t(1), size_t(20), rcac.size() / 2, rcac.size() - 1 })
    {
        EXPECT_NE(Credentials::ExtractPublicKeyFromChipCert(ByteSpan(rcac.data(), cut), pub), CHIP_NO_ERROR) << cut;
        EXPECT_NE(Credentials::ExtractNodeIdFabricIdFromOpCert(ByteSpan(rcac.data(), cut), &node, &fabric), CHIP_NO_ERROR) << cut;
    }

    std::vector<uint8_t> out(Credentials::kMaxCHIPCertLength);
    MutableByteSpan span(out.data(), out.size());
    const uint8_t notDer[] = { 0x30, 0x03, 0x02, 0x01, 0x01 };
    EXPECT_EQ(Credentials::ConvertX509CertToChipCert(ByteSpan(notDer, sizeof(notDer)), span), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    Crypto::P256PublicKey x509Key;
    EXPECT_EQ(Crypto::ExtractPubkeyFromX509Cert(ByteSpan(notDer, sizeof(notDer)), x509Key), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    // The certificate itself is intact. A DER parser stops where the certificate ends, so refusing
    // the extra byte depends on checking that the whole input was consumed.
    auto trailing = chain.rcac;
    trailing.push_back(0);
    EXPECT_EQ(Crypto::ExtractPubkeyFromX509Cert(ByteSpan(trailing.data(), trailing.size()), x509Key),
              CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    // Valid input this time, with room for only 50 bytes, so the error has to be about space and
    // not about format.
    MutableByteSpan small(out.data(), 50);
    EXPECT_EQ(Credentials::ConvertX509CertToChipCert(ByteSpan(chain.rcac.data(), chain.rcac.size()), small),
              CHIP_ERROR_BUFFER_TOO_SMALL);
}
