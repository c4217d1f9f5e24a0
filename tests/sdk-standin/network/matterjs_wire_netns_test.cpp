// The network commissioning transport against a matter.js on/off light: the
// light runs in its own network namespace, bridged to the controller's, and
// is discovered over mDNS, paired with PASE (right and wrong passcodes, and
// through a lossy link) and sent ArmFailSafe over the PASE session. Skipped
// where namespaces cannot be made or the matter.js device is not installed.
#include "support/MatterJsLightFixture.h"
#include "support/NetnsTestHelper.h"

#include <lib/dnssd/MinimalMdnsServer.h>
#include <lib/dnssd/minimal_mdns/AddressPolicy.h>
#include <platform/CHIPDeviceLayer.h>
#include <setup_payload/ManualSetupPayloadParser.h>
#include <setup_payload/QRCodeSetupPayloadParser.h>
#include <network/NetworkCommissioningTransport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>


namespace {

using namespace std::chrono_literals;
using chip::Transport::PaseAnswer;
using tavru::test::MatterJsLight;
using tavru::test::ScopedNetnsEntry;
using tavru::test::TestNamespace;


class MatterJsWireTest : public tavru::test::MatterJsLightTest
{
protected:
    MatterJsWireTest() : MatterJsLightTest("wire-ctl", "wire-dev") {}

    PaseAnswer Pase(const std::string & instance, uint32_t passcode)
    {
        std::promise<PaseAnswer> answer;
        OnLoop([&] {
            transport_.EstablishPase(instance, passcode, [&](PaseAnswer a) { answer.set_value(a); });
            return 0;
        });
        auto future = answer.get_future();
        if (future.wait_for(120s) != std::future_status::ready)
        {
            ADD_FAILURE() << "PASE never answered";
            OnLoop([&] {
                transport_.ClosePase(instance);
                return 0;
            });
            return PaseAnswer::kNoAnswer;
        }
        return future.get();
    }

    CHIP_ERROR ArmFailSafe(const std::string & instance)
    {
        std::promise<CHIP_ERROR> result;
        OnLoop([&] {
            transport_.CommissioningStep(instance, chip::Controller::kArmFailsafe, [&](CHIP_ERROR e) { result.set_value(e); });
            return 0;
        });
        auto future = result.get_future();
        if (future.wait_for(60s) != std::future_status::ready)
            return CHIP_ERROR_TIMEOUT;
        return future.get();
    }

};

TEST_F(MatterJsWireTest, DiscoveryByTheDiscriminatorOfItsManualAndQrCodes)
{
    for (const std::string & code : { light_->manual, light_->qr })
    {
        SCOPED_TRACE(code);
        chip::SetupPayload payload;
        const CHIP_ERROR parsed = code.rfind("MT:", 0) == 0 ? chip::QRCodeSetupPayloadParser(code).populatePayload(payload)
                                                            : chip::ManualSetupPayloadParser(code).populatePayload(payload);
        ASSERT_EQ(parsed, CHIP_NO_ERROR);
        EXPECT_EQ(payload.setUpPINCode, kPasscode);
        auto node = Discover(payload.discriminator);
        ASSERT_TRUE(node) << "the light was not discovered";
        EXPECT_EQ(node->longDiscriminator, kDiscriminator);
        EXPECT_EQ(node->vendorId, 0xFFF1);
        EXPECT_EQ(node->productId, 0x8001);
        EXPECT_EQ(node->commissioningMode, 1);
        EXPECT_EQ(node->port, 5540);
        EXPECT_NE(node->instanceName[0], '\0');
        bool hasV4 = false, hasV6 = false;
        for (size_t i = 0; i < node->numIPs; ++i)
        {
            char text[chip::Inet::IPAddress::kMaxStringLength];
            const std::string address = node->ipAddress[i].ToString(text, sizeof(text));
            hasV4 |= address == "10.88.0.2";
            hasV6 |= address == "fd00:88::2";
        }
        EXPECT_TRUE(hasV4 || hasV6) << "none of the light's addresses was resolved";
        char ifName[chip::Inet::InterfaceId::kMaxIfNameLength] = {};
        EXPECT_EQ(node->interfaceId.GetInterfaceName(ifName, sizeof(ifName)), CHIP_NO_ERROR);
        EXPECT_STREQ(ifName, "br0");
    }

    // Another discriminator finds nothing.
    chip::SetupDiscriminator other;
    other.SetLongValue(kDiscriminator + 1);
    EXPECT_FALSE(Discover(other, 3s));
}

TEST_F(MatterJsWireTest, PaseWithItsPasscodeThenArmFailSafeIsAnswered)
{
    auto node = DiscoverLight();
    ASSERT_TRUE(node);
    ASSERT_EQ(Pase(node->instanceName, kPasscode), PaseAnswer::kEstablished);
    EXPECT_EQ(ArmFailSafe(node->instanceName), CHIP_NO_ERROR);
    OnLoop([&] {
        transport_.ClosePase(node->instanceName);
        return 0;
    });
    // Closed: a step finds no session.
    EXPECT_EQ(ArmFailSafe(node->instanceName), CHIP_ERROR_NOT_CONNECTED);
}

TEST_F(MatterJsWireTest, AWrongPasscodeIsRefusedAndTheRightOneStillWorks)
{
    auto node = DiscoverLight();
    ASSERT_TRUE(node);
    EXPECT_EQ(Pase(node->instanceName, kPasscode + 1), PaseAnswer::kRefused);
    EXPECT_EQ(Pase(node->instanceName, kPasscode), PaseAnswer::kEstablished);
}

TEST_F(MatterJsWireTest, AnInstanceThatIsNotThereGetsNoAnswer)
{
    EXPECT_EQ(Pase("0123456789ABCDEF", kPasscode), PaseAnswer::kNoAnswer);
}

TEST_F(MatterJsWireTest, PaseCompletesThroughPacketLossByRetransmission)
{
    auto node = DiscoverLight();
    ASSERT_TRUE(node);
    // Datagrams are lost where they arrive (a drop at the sender's output
    // would show up there as a send error, which a lossy link never gives):
    // every third one to the device and every fourth one from it. Counted,
    // not random: some retransmission is certain, and two datagrams in a row
    // are never lost, so a message's next transmission gets through.
    auto dropInput = [](const std::string & ns, const std::string & rule) {
        return std::system(("ip netns exec " + ns + " nft -f - <<'EOF'\n"
                            "table inet loss {\n"
                            "  chain in { type filter hook input priority 0; " + rule + " drop; }\n"
                            "}\n"
                            "EOF")
                               .c_str());
    };
    const int added = dropInput(device_.name(), "udp dport 5540 numgen inc mod 3 == 0") |
        dropInput(controller_.name(), "udp sport 5540 numgen inc mod 4 == 0");
    if (added != 0)
        GTEST_SKIP() << "nftables is not usable here (scripts/install-deps.sh installs it)";
    EXPECT_EQ(Pase(node->instanceName, kPasscode), PaseAnswer::kEstablished);
    const auto stats = OnLoop([&] { return transport_.Messages().Stats(); });
    std::printf("datagrams sent %llu, retransmitted %llu, received %llu, duplicates %llu\n",
                static_cast<unsigned long long>(stats.sent), static_cast<unsigned long long>(stats.retransmitted),
                static_cast<unsigned long long>(stats.received), static_cast<unsigned long long>(stats.duplicates));
    EXPECT_GE(stats.retransmitted, 1u);
    EXPECT_EQ(ArmFailSafe(node->instanceName), CHIP_NO_ERROR);
}

} // namespace
