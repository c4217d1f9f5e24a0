// CASE credentials gathered from a controller's stored fabric: its chain,
// this run's operational key and the IPK, good for a handshake with the
// responder test double; none for an unknown fabric or node, and none after
// a restart until the fabric has an operational key again.
#include <protocols/secure_channel/CaseCredentialsFromFabric.h>

#include <controller/ExampleOperationalCredentialsIssuer.h>
#include <controller/ExamplePersistentStorage.h>
#include <credentials/GroupDataProviderImpl.h>
#include <crypto/RawKeySessionKeystore.h>

#include "support/CaseResponderDouble.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace chip;
using namespace chip::SecureChannel;
using namespace chip::Testing::CaseDouble;

// Sixteen bytes, given both to the fabric in Join and to the device double. The two sides must
// hold the same IPK, or the responder would not recognise the initiator's Sigma1.
const IpkKey kIpk{ 's', 't', 'o', 'r', 'e', 'd', '-', 'f', 'a', 'b', 'r', 'i', 'c', '-', 'k', '1' };

// One run of a controller over a storage directory. The members hold pointers to one another, so a
// Stack must stay where it was built. Building a second one on the same directory plays a restart.
struct Stack
{
    explicit Stack(const std::string & dir)
    {
        // Storage comes first because every later Init reads or writes through it. A constructor
        // cannot use ASSERT, so a failed step is reported but the following ones still run.
        EXPECT_EQ(storage.Init("alpha", dir.c_str()), CHIP_NO_ERROR);
        EXPECT_EQ(opCertStore.Init(&storage), CHIP_NO_ERROR);
        EXPECT_EQ(keystore.Init(&storage), CHIP_NO_ERROR);
        EXPECT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
        FabricTable::InitParams params;
        params.storage             = &storage;
        params.operationalKeystore = &keystore;
        params.opCertStore         = &opCertStore;
        EXPECT_EQ(table.Init(params), CHIP_NO_ERROR);
        groups.SetStorageDelegate(&storage);
        groups.SetSessionKeystore(&sessionKeystore);
        EXPECT_EQ(groups.Init(), CHIP_NO_ERROR);
    }

    // The controller joins its fabric with a fresh key, and the IPK is stored for it.
    void Join(NodeId node, Crypto::P256Keypair & key)
    {
        // A failing ASSERT leaves only Join, not the calling test, which would then go on with a
        // half-joined fabric.
        ASSERT_EQ(key.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
        uint8_t r[600], i[600], n[600];
        // Each span starts at the full 600 bytes and is cut to the certificate's length by the
        // issuer, so the sizes read below are the real ones.
        MutableByteSpan rs(r), is(i), ns(n);
        ASSERT_EQ(issuer.GenerateNOCChainAfterValidation(node, 1, kUndefinedCATs, key.Pubkey(), rs, is, ns), CHIP_NO_ERROR);
        const Bytes rcac = ToChip(rs.data(), rs.size()), icac = ToChip(is.data(), is.size()), noc = ToChip(ns.data(), ns.size());
        FabricIndex index = 0;
        // With false the table does not rely on the caller's key object living on. The index it
        // picks comes back in the last argument.
        ASSERT_EQ(table.AddOrUpdateFabricWithProvidedOpKey(ByteSpan(rcac.data(), rcac.size()), ByteSpan(icac.data(), icac.size()),
                                                           ByteSpan(noc.data(), noc.size()), 0xFFF1, &key, false, index),
                  CHIP_NO_ERROR);
        // The IPK is stored under the fabric's index along with its compressed id, so this has to
        // follow the fabric's addition.
        uint8_t compressed[8];
        MutableByteSpan compressedSpan(compressed);
        ASSERT_EQ(table.FindFabricWithIndex(index)->GetCompressedFabricIdBytes(compressedSpan), CHIP_NO_ERROR);
        ASSERT_EQ(Credentials::SetSingleIpkEpochKey(&groups, index, ByteSpan(kIpk.data(), kIpk.size()), compressedSpan),
                  CHIP_NO_ERROR);
    }

    // Destruction runs in reverse order of declaration: storage goes last, after everything that
    // points to it.
    PersistentStorage storage;
    Credentials::PersistentStorageOpCertStore opCertStore;
    PersistentStorageOperationalKeystore keystore;
    Controller::ExampleOperationalCredentialsIssuer issuer;
    FabricTable table;
    Crypto::RawKeySessionKeystore sessionKeystore;
    Credentials::GroupDataProviderImpl groups;
};

TEST(CaseCredentialsFromFabric, TheStoredFabricGivesCredentialsADeviceAccepts)
{
    testsupport::TempDir dir;
    CompressedFabricId compressed = 0;
    {
        // The inner scope destroys this Stack before the second one opens the same directory.
        Stack stack(dir.Path());
        Crypto::P256Keypair key;
        stack.Join(112233, key);
        // The directory started empty, so the first fabric joined has index 1.
        compressed = stack.table.FindFabricWithIndex(1)->GetCompressedFabricId();

        CaseFabricCredentials credentials;
        ASSERT_EQ(GetCaseCredentials(stack.table, stack.opCertStore, stack.groups, compressed, 112233, credentials), CHIP_NO_ERROR);
        ASSERT_NE(credentials.operationalKey, nullptr);
        EXPECT_TRUE(credentials.operationalKey->Pubkey().Matches(key.Pubkey())) << "the fabric table keeps its own copy";
        EXPECT_EQ(credentials.ipkEpochKey, kIpk);
        EXPECT_EQ(credentials.fabricId, 1u);
        EXPECT_EQ(credentials.localNodeId, 112233u);
        EXPECT_EQ(credentials.compressedFabricId, compressed);
        EXPECT_FALSE(credentials.icac.empty());

        // A device on the same fabric takes them.
        Identity device;
        // The same issuer, fabric 1 and IPK put the device, node 5, under the controller's root.
        device.Issue(stack.issuer, 5, 1, kIpk);
        ASSERT_EQ(device.credentials.rcac, credentials.rcac);
        CaseInitiatorHandshake initiator;
        ResponderDouble responder(device);
        Bytes sigma1, sigma3;
        ASSERT_EQ(initiator.BuildSigma1(credentials, 5, 1, sigma1), CHIP_NO_ERROR);
        const Bytes sigma2 = responder.HandleSigma1(sigma1);
        // An empty answer means the responder turned Sigma1 down, leaving nothing to continue
        // with.
        ASSERT_FALSE(sigma2.empty());
        ASSERT_EQ(initiator.HandleSigma2(sigma2, sigma3), CHIP_NO_ERROR);
        Identity controller;
        controller.credentials = credentials;
        EXPECT_TRUE(responder.HandleSigma3(sigma3, controller));

        // Each lookup is off by one in a single part: first node 112234 on the right fabric, then
        // the right node on an unknown fabric. Both parts have to match.
        EXPECT_EQ(GetCaseCredentials(stack.table, stack.opCertStore, stack.groups, compressed, 112234, credentials),
                  CHIP_ERROR_NOT_FOUND);
        EXPECT_EQ(GetCaseCredentials(stack.table, stack.opCertStore, stack.groups, compressed + 1, 112233, credentials),
                  CHIP_ERROR_NOT_FOUND);
    }
    {
        // After a restart the fabric is there, its key of the last run is not, until it joins again.
        Stack stack(dir.Path());
        CaseFabricCredentials credentials;
        // The error differs from NOT_FOUND: fabric and node were matched from storage, and only
        // the operational key is missing.
        EXPECT_EQ(GetCaseCredentials(stack.table, stack.opCertStore, stack.groups, compressed, 112233, credentials),
                  CHIP_ERROR_INCORRECT_STATE);
        Crypto::P256Keypair key;
        stack.Join(112233, key);
        // The old compressed id still finds the fabric, since joining again with a new key keeps
        // its root and fabric id.
        ASSERT_EQ(GetCaseCredentials(stack.table, stack.opCertStore, stack.groups, compressed, 112233, credentials), CHIP_NO_ERROR);
        ASSERT_NE(credentials.operationalKey, nullptr);
        EXPECT_TRUE(credentials.operationalKey->Pubkey().Matches(key.Pubkey())) << "the fabric table keeps its own copy";
    }
}

} // namespace
