/*
 * Runs the fabric table and the group key provider over real storage in a temporary directory and
 * checks both the objects and the raw storage keys they leave behind. A Stack wires storage,
 * certificate store, keystore, issuer and table together, and its Join carries a new key through
 * the issuer, the TLV conversion and into the table. Building another Stack on the same directory
 * plays the part of a restart, because the directory is what the two have in common. The provider
 * test needs no Stack and sets up its own storage.
 */
#include <controller/ExampleOperationalCredentialsIssuer.h>
#include <controller/ExamplePersistentStorage.h>
#include <credentials/CHIPCert.h>
#include <credentials/FabricTable.h>
#include <credentials/GroupDataProviderImpl.h>
#include <crypto/RawKeySessionKeystore.h>

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace chip;

namespace {

// Converts into a buffer of the maximum size; the conversion shrinks the span to the bytes
// written, and the vector is cut to match. The check is an EXPECT because ASSERT macros need a
// function that returns void, so a failed conversion is reported but still returns a vector.
std::vector<uint8_t> ToTlv(const std::vector<uint8_t> & der)
{
    std::vector<uint8_t> out(Credentials::kMaxCHIPCertLength);
    MutableByteSpan span(out.data(), out.size());
    EXPECT_EQ(Credentials::ConvertX509CertToChipCert(ByteSpan(der.data(), der.size()), span), CHIP_NO_ERROR);
    out.resize(span.size());
    return out;
}

// Borrows the vector's memory, so the vector has to outlive the span.
ByteSpan Span(const std::vector<uint8_t> & v)
{
    return ByteSpan(v.data(), v.size());
}

// The stack a controller builds over one store directory.
struct Stack
{
    // Storage has to be initialized first, since the other members are handed its address. The
    // checks are EXPECTs because ASSERT macros cannot be used in a constructor.
    explicit Stack(const std::string & dir)
    {
        EXPECT_EQ(storage.Init("alpha", dir.c_str()), CHIP_NO_ERROR);
        EXPECT_EQ(opCertStore.Init(&storage), CHIP_NO_ERROR);
        EXPECT_EQ(keystore.Init(&storage), CHIP_NO_ERROR);
        EXPECT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
        FabricTable::InitParams params;
        params.storage             = &storage;
        params.operationalKeystore = &keystore;
        params.opCertStore         = &opCertStore;
        EXPECT_EQ(table.Init(params), CHIP_NO_ERROR);
    }

    // Issues a chain for a fresh key and adds (or updates) the fabric with it.
    CHIP_ERROR Join(NodeId node, FabricIndex & index, Crypto::P256Keypair & key, bool nocForAnotherKey = false)
    {
        EXPECT_EQ(key.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
        // Generated on each call but used just for the mismatch case: its public key then goes
        // into the NOC while key is still the one handed to the table.
        Crypto::P256Keypair other;
        EXPECT_EQ(other.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
        // 600 bytes is the capacity offered per certificate. The issuer shrinks each span to what
        // it wrote, and the resizes below drop the unused tail so that the conversion sees exact
        // DER lengths.
        std::vector<uint8_t> r(600), i(600), n(600);
        MutableByteSpan rs(r.data(), 600), is(i.data(), 600), ns(n.data(), 600);
        // The fabric id is fixed at 1, so two joins through the same root differ in node id and
        // key alone.
        EXPECT_EQ(issuer.GenerateNOCChainAfterValidation(node, 1, kUndefinedCATs, nocForAnotherKey ? other.Pubkey() : key.Pubkey(), rs,
                                                         is, ns),
                  CHIP_NO_ERROR);
        r.resize(rs.size());
        i.resize(is.size());
        n.resize(ns.size());
        // The vectors returned by ToTlv are temporaries that live until the end of this full
        // expression, so the spans stay valid during the call but not after it.
        return table.AddOrUpdateFabricWithProvidedOpKey(Span(ToTlv(r)), Span(ToTlv(i)), Span(ToTlv(n)), 0xFFF1, &key, false, index);
    }

    // Declared first and therefore destroyed last, after the members that were given a pointer to
    // it.
    PersistentStorage storage;
    Credentials::PersistentStorageOpCertStore opCertStore;
    PersistentStorageOperationalKeystore keystore;
    Controller::ExampleOperationalCredentialsIssuer issuer;
    FabricTable table;
};

} // namespace

// Three runs over one directory: the first creates fabric 1, the second reloads it, replaces its
// NOC and adds then removes fabric 2, and the third confirms what remained.
TEST(FabricTable, AFabricSurvivesARestartAndKeepsItsIndexWhenItsNocIsReplaced)
{
    testsupport::TempDir dir;
    uint64_t compressed = 0;
    std::vector<uint8_t> firstNoc(600);
    {
        // The enclosing block destroys this Stack before the next one opens the directory, so
        // later checks can't be met from its memory.
        Stack stack(dir.Path());
        Crypto::P256Keypair key;
        FabricIndex index = 0;
        ASSERT_EQ(stack.Join(112233, index, key), CHIP_NO_ERROR);
        EXPECT_EQ(index, 1);
        const FabricInfo * info = stack.table.FindFabricWithIndex(1);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetNodeId(), 112233u);
        EXPECT_EQ(info->GetFabricId(), 1u);
        EXPECT_EQ(info->GetVendorId(), 0xFFF1);
        EXPECT_TRUE(info->HasOperationalKey());
        compressed = info->GetCompressedFabricId();
        // The fabric index is part of the first four names, as in f/1/n for index 1, whereas
        // g/fidx has no index. The loop variable hides the keypair of the same name.
        for (const char * key : { "f/1/r", "f/1/i", "f/1/n", "f/1/m", "g/fidx" })
            EXPECT_TRUE(stack.storage.SyncDoesKeyExist(key)) << key;
        MutableByteSpan noc(firstNoc.data(), firstNoc.size());
        ASSERT_EQ(stack.opCertStore.GetCertificate(1, Credentials::OperationalCertificateStore::CertChainElement::kNoc, noc),
                  CHIP_NO_ERROR);
        firstNoc.resize(noc.size());
    }
    {
        Stack stack(dir.Path());
        const FabricInfo * loaded = stack.table.FindFabricWithIndex(1);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetNodeId(), 112233u);
        EXPECT_EQ(loaded->GetCompressedFabricId(), compressed);
        EXPECT_FALSE(loaded->HasOperationalKey()) << "the key of the previous run is not stored";
        uint8_t bytes[8];
        MutableByteSpan span(bytes);
        ASSERT_EQ(loaded->GetCompressedFabricIdBytes(span), CHIP_NO_ERROR);
        // The byte form is big-endian: an id of 0x87E1B004E235A130 would give 0x87 in bytes[0] and
        // 0x30 in bytes[7].
        EXPECT_EQ(bytes[0], static_cast<uint8_t>(compressed >> 56));
        EXPECT_EQ(bytes[7], static_cast<uint8_t>(compressed));

        // The same node on the same root: index 1 with a new NOC and key.
        Crypto::P256Keypair key;
        // Starts again from 0, so the 1 expected below must come from the table finding the
        // existing entry.
        FabricIndex index = 0;
        ASSERT_EQ(stack.Join(112233, index, key), CHIP_NO_ERROR);
        EXPECT_EQ(index, 1);
        EXPECT_EQ(stack.table.FabricCount(), 1);
        std::vector<uint8_t> noc(600);
        MutableByteSpan nocSpan(noc.data(), noc.size());
        ASSERT_EQ(stack.opCertStore.GetCertificate(1, Credentials::OperationalCertificateStore::CertChainElement::kNoc, nocSpan),
                  CHIP_NO_ERROR);
        noc.resize(nocSpan.size());
        // The NOC certifies the operational public key, and Join made a new key, so even the same
        // node id gives a different certificate.
        EXPECT_NE(noc, firstNoc);

        // Another node id is another fabric entry.
        Crypto::P256Keypair second;
        // The index goes in as 1 and must come back as 2: root and fabric id are unchanged, so the
        // node id alone causes the new entry.
        ASSERT_EQ(stack.Join(5, index, second), CHIP_NO_ERROR);
        EXPECT_EQ(index, 2);

        // Forget drops the entry from memory only.
        stack.table.Forget(2);
        EXPECT_EQ(stack.table.FindFabricWithIndex(2), nullptr);
        EXPECT_TRUE(stack.storage.SyncDoesKeyExist("f/2/n"));
        // Delete has to succeed although the entry has already left memory, and it must clear the
        // stored records.
        ASSERT_EQ(stack.table.Delete(2), CHIP_NO_ERROR);
        EXPECT_FALSE(stack.storage.SyncDoesKeyExist("f/2/n"));
        EXPECT_FALSE(stack.storage.SyncDoesKeyExist("f/2/m"));
    }
    // Had any loadable record of fabric 2 remained on disk, the count here would be 2.
    Stack again(dir.Path());
    EXPECT_EQ(again.table.FabricCount(), 1);
}

// The refusal must come before anything is stored: neither a root certificate for index 1 nor the
// index record may be left behind.
TEST(FabricTable, RefusesANocIssuedForAnotherKey)
{
    testsupport::TempDir dir;
    Stack stack(dir.Path());
    Crypto::P256Keypair key;
    FabricIndex index = 0;
    EXPECT_EQ(stack.Join(112233, index, key, true), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(stack.table.FabricCount(), 0);
    EXPECT_FALSE(stack.storage.SyncDoesKeyExist("f/1/r"));
    EXPECT_FALSE(stack.storage.SyncDoesKeyExist("g/fidx"));
}

TEST(GroupDataProvider, StoresTheIpkAsKeySetZero)
{
    testsupport::TempDir dir;
    PersistentStorage storage;
    ASSERT_EQ(storage.Init("alpha", dir.Path().c_str()), CHIP_NO_ERROR);
    Crypto::RawKeySessionKeystore keystore;
    Credentials::GroupDataProviderImpl provider;
    // Init without its two delegates reports the missing setup, and that failure must not block
    // the later Init once both are set.
    EXPECT_EQ(provider.Init(), CHIP_ERROR_INCORRECT_STATE);
    provider.SetStorageDelegate(&storage);
    provider.SetSessionKeystore(&keystore);
    ASSERT_EQ(provider.Init(), CHIP_NO_ERROR);

    const uint8_t ipk[16]        = { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p' };
    const uint8_t compressed[8]  = { 1, 2, 3, 4, 5, 6, 7, 8 };
    ASSERT_EQ(Credentials::SetSingleIpkEpochKey(&provider, 1, ByteSpan(ipk), ByteSpan(compressed)), CHIP_NO_ERROR);
    // The name combines fabric index 1 with key set id 0.
    EXPECT_TRUE(storage.SyncDoesKeyExist("f/1/k/0"));

    Credentials::GroupDataProvider::KeySet keys;
    ASSERT_EQ(provider.GetIpkKeySet(1, keys), CHIP_NO_ERROR);
    EXPECT_EQ(keys.keyset_id, 0);
    EXPECT_EQ(keys.num_keys_used, 1);
    EXPECT_EQ(keys.policy, Credentials::GroupDataProvider::SecurityPolicy::kTrustFirst);
    EXPECT_EQ(keys.epoch_keys[0].start_time, 0u);
    // The key set returns the epoch key exactly as passed in, not a key derived from it.
    EXPECT_EQ(0, std::memcmp(keys.epoch_keys[0].key, ipk, 16));

    EXPECT_EQ(provider.GetIpkKeySet(2, keys), CHIP_ERROR_NOT_FOUND);
    // One byte short in each length, 15 of 16 and 7 of 8, then a null provider, which must be
    // reported as an error.
    EXPECT_EQ(Credentials::SetSingleIpkEpochKey(&provider, 1, ByteSpan(ipk, 15), ByteSpan(compressed)), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Credentials::SetSingleIpkEpochKey(&provider, 1, ByteSpan(ipk), ByteSpan(compressed, 7)), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Credentials::SetSingleIpkEpochKey(nullptr, 1, ByteSpan(ipk), ByteSpan(compressed)), CHIP_ERROR_INVALID_ARGUMENT);
}
