// The pairing and provisioning routes in process, against the real agent and
// controller stack inside a network namespace of the test's own, with
// simulated devices: pairing by code then provisioning a bridge, a second
// pairing while one runs, and provisioning while basic information cannot be read.
#include "api/http/handlers/PairingHandlers.h"

#include "config/ConfigManager.h"
#include "core/matter/MatterAgent.h"
#include "core/matter/MatterStackTeardown.h"

#include "support/AgentFixture.h"
#include "support/LogCapture.h"
#include "support/NetnsTestHelper.h"
#include "support/SimSetupCodes.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <sim/Commissionees.h>
#include <sim/Network.h>
#include <testing/StandInTimings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

using chip::sim::testing::QrCode;

namespace http = boost::beast::http;
using handlers::PairingHandlers;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Tests add simulated devices, call Start() to build the agent and the handlers, and then post
// JSON through Post(). Everything runs in process; the replies and the captured log are what the
// tests compare.
class PairingRoutesSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // gtest still calls TearDown() when SetUp() skips, so TearDown() can run with handlers_
        // and agent_ still null.
        TAVRU_ENTER_NETNS_OR_SKIP(ns_, entry_);
        // The current timings are read first and four of them changed, so the others keep their
        // values. The 1500 ms discovery timeout leaves the busy test time to post its second
        // pairing while the first still searches, yet lets that first one fail soon.
        chip::Testing::StandInTimings timings   = chip::Testing::GetStandInTimings();
        timings.commissionableBrowseInterval     = chip::System::Clock::Milliseconds32(20);
        timings.commissionableDiscoveryTimeout   = chip::System::Clock::Milliseconds32(1500);
        timings.caseEstablishmentTimeout         = chip::System::Clock::Milliseconds32(300);
        timings.defaultResponseTimeout           = chip::System::Clock::Milliseconds32(500);
        chip::Testing::SetStandInTimingsForTesting(timings);
    }

    void TearDown() override
    {
        // The handlers were built on a reference to *agent_, so they go before the agent. The
        // timings return to their defaults once the stack is down, so they do not leak into later
        // tests, and the namespace is left last.
        handlers_.reset();
        matter::core::TeardownMatterStack(agent_);
        chip::Testing::ResetStandInTimings();
        entry_.reset();
    }

    // Kept apart from SetUp() so that a test can put its devices on the simulated network before
    // the agent exists.
    void Start()
    {
        // A nested brace list whose elements are all pairs starting with a string becomes a JSON
        // object, so this yields
        // {"matter":{"storageDirectory":{"folder":...},"listenPort":0,...}}.
        const json document = { { "matter",
                                  { { "storageDirectory", { { "folder", dir_.Sub("matter") } } },
                                    { "listenPort", 0 },
                                    { "attestation", { { "bypass", true } } },
                                    { "attributeRead", { { "timeoutSeconds", 2 } } } } } };
        const std::string path = dir_.Sub("config.json");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before loadFromFile() reads it.
        std::ofstream(path) << document.dump();
        config_ = std::make_unique<ConfigManager>(ConfigManager::Locations{ dir_.Sub("data"), dir_.Sub("last") });
        ASSERT_TRUE(config_->loadFromFile(path));
        agent_ = std::make_unique<MatterAgent>();
        // The agent gets a plain pointer. config_ is declared before agent_ and so is destroyed
        // after it. The configuration, the timings and the transport switch are all set before
        // Initialize() runs.
        agent_->SetConfigManager(config_.get());
        AgentTimings timings;
        timings.pairingDiscoveryPause = 50ms;
        agent_->SetTimings(timings);
        // The devices are the simulated network's: the stack attaches no network transports.
        MatterAgentTestPeer::Commissioner(*agent_).SetNetworkTransports(false);
        ASSERT_TRUE(agent_->Initialize());
        handlers_ = std::make_unique<PairingHandlers>(*agent_, config_->getConfig());
        handlers::PairingRouteTimings routeTimings;
        routeTimings.pairingSettle           = 10ms;
        // The last test measures this pause: its provisioning call must take at least these 50 ms.
        routeTimings.provisionReadRetryDelay = 50ms;
        handlers_->SetTimings(routeTimings);
    }

    // A commissionee whose operational side is a catalogue device on the simulated network.
    std::string AddDevice(const std::string & catalogueName, const std::string & instance, uint16_t discriminator,
                          chip::sim::Node ** node = nullptr)
    {
        chip::sim::Commissionee device;
        device.instanceName  = instance;
        device.discriminator = discriminator;
        chip::sim::Node & operational = network_.AddCatalogueNode(catalogueName);
        device.operationalNode        = &operational;
        // A caller that passes a pointer can reach the operational node later, as the last test
        // does to add a read fault.
        if (node != nullptr)
            *node = &operational;
        // device is moved from here; the code is made from the commissionee that Add() returns.
        return QrCode(devices_.Add(std::move(device)));
    }

    // Calls one handler method directly, without a server or a route table, which is why "/"
    // serves as the target for each route. The status starts at 200, so the tests check the body
    // as well where success has to be told apart.
    handlers::HttpResponse Post(void (PairingHandlers::*method)(const handlers::HttpRequest &, handlers::HttpResponse &, const std::string &),
                                const json & body)
    {
        handlers::HttpRequest request{ http::verb::post, "/", 11 };
        request.body() = body.dump();
        handlers::HttpResponse response;
        response.result(http::status::ok);
        (handlers_.get()->*method)(request, response, "/");
        return response;
    }

    tavru::test::TestNamespace ns_{ "pairroute" };
    // Members are destroyed in reverse order, so this entry goes before ns_, the namespace it was
    // made from.
    std::unique_ptr<tavru::test::ScopedNetnsEntry> entry_;
    testsupport::TempDir dir_;
    testsupport::LogCapture log_;
    chip::sim::Commissionees devices_;
    chip::sim::Network network_;
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<MatterAgent> agent_;
    std::unique_ptr<PairingHandlers> handlers_;
};

TEST_F(PairingRoutesSimTest, PairingByCodeThenProvisioningABridge)
{
    const std::string code = AddDevice("bridge", "CCCC000000000001", 0x321);
    Start();

    auto response = Post(&PairingHandlers::handlePairingCode, { { "payload", code }, { "nodeId", 42 }, { "app", "hub" } });
    ASSERT_EQ(response.result_int(), 200u) << response.body();
    EXPECT_EQ(json::parse(response.body())["message"], "SDK pairing complete");
    EXPECT_TRUE(log_.Has(spdlog::level::info, "SDK pairing complete for node 42"));

    // Provisioning uses node id 42, which the pairing above has just given to the bridge.
    response = Post(&PairingHandlers::handleProvision, { { "nodeId", 42 }, { "app", "hub" } });
    ASSERT_EQ(response.result_int(), 200u) << response.body();
    const json reply = json::parse(response.body());
    EXPECT_EQ(reply["nodeId"], 42);
    EXPECT_EQ(reply["state"], "online") << reply.dump();
    EXPECT_EQ(reply["isBridge"], true) << reply.dump();
    EXPECT_TRUE(reply["basicInfo"].is_object()) << reply.dump();
    ASSERT_TRUE(reply["endpoints"].is_array());
    // Device type 14 is the Aggregator. The whole list is searched, so the test does not depend on
    // which endpoint carries it.
    bool aggregator = false;
    for (const auto & endpoint : reply["endpoints"])
        aggregator = aggregator || endpoint["deviceType"] == 14;
    EXPECT_TRUE(aggregator) << reply["endpoints"].dump();
    EXPECT_TRUE(log_.Has(spdlog::level::info, "Device 42 is a bridge (has Aggregator endpoint)"));
    // The test never registers node 42 itself, so the registration must come from the routes it
    // posted to.
    EXPECT_TRUE(agent_->IsNodeRegistered(42));

    // Once the default node id (1) names a registered node, a pairing without "nodeId" is refused.
    const std::string second = AddDevice("onoff-plug", "CCCC000000000002", 0x322);
    // Registering node 1 is enough to make the id count as taken; no device was paired under it.
    agent_->RegisterDevices("hub", { 1 });
    response = Post(&PairingHandlers::handlePairingCode, { { "payload", second }, { "app", "hub" } });
    EXPECT_EQ(response.result_int(), 409u) << response.body();
    EXPECT_EQ(json::parse(response.body())["error"], "NODE_ID_IN_USE");
}

TEST_F(PairingRoutesSimTest, SecondPairingWhileOneRunsIsBusy)
{
    chip::sim::Commissionee absent;
    absent.instanceName  = "CCCC000000000009";
    absent.discriminator = 0x999; // no device answers to it: the first pairing runs until discovery gives up
    // The code is made from the description alone; absent is never added to devices_.
    const std::string absentCode = QrCode(absent);
    const std::string code       = AddDevice("onoff-plug", "CCCC000000000003", 0x323);
    Start();

    // Post() blocks until the pairing ends, so it needs a thread of its own. The lambda captures
    // by reference, which holds even if an assertion leaves the test early: the future's
    // destructor waits for the call, and it runs before absentCode is destroyed.
    auto first = std::async(std::launch::async, [&] {
        return Post(&PairingHandlers::handlePairingCode, { { "payload", absentCode }, { "nodeId", 50 }, { "app", "hub" } });
    });
    // Waiting for the log line, not for a fixed time, makes sure the first pairing has begun
    // before the second is posted. The 10 s limit keeps a failure from hanging the test.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!log_.Has(spdlog::level::info, "SDK pairing initiated successfully") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(log_.Has(spdlog::level::info, "SDK pairing initiated successfully"));

    // This code belongs to a present device and node id 51 is unused, so the running pairing is
    // the one reason left to refuse it.
    const auto busy = Post(&PairingHandlers::handlePairingCode, { { "payload", code }, { "nodeId", 51 }, { "app", "hub" } });
    EXPECT_EQ(busy.result_int(), 400u);
    EXPECT_EQ(json::parse(busy.body()),
              json::parse(R"({"error":"COMMISSIONING_IN_PROGRESS","message":"Another commissioning is already in progress"})"));
    EXPECT_EQ(busy[http::field::retry_after], "1");

    // Waits for the first pairing to give up on discovery, so the last request below finds nothing
    // running.
    const auto ended = first.get();
    EXPECT_EQ(ended.result_int(), 500u) << ended.body();
    EXPECT_EQ(json::parse(ended.body())["error"], "COMMISSIONING_FAILED");
    // Free again once the first one ended.
    EXPECT_EQ(Post(&PairingHandlers::handlePairingCode, { { "payload", code }, { "nodeId", 51 }, { "app", "hub" } }).result_int(), 200u);
}

TEST_F(PairingRoutesSimTest, BasicInformationThatCannotBeReadGivesSettingUp)
{
    chip::sim::Node * node    = nullptr;
    const std::string code    = AddDevice("onoff-plug", "CCCC000000000004", 0x324, &node);
    Start();
    // Pairing has to succeed before the fault is added, so that the failure falls on provisioning
    // alone.
    ASSERT_EQ(Post(&PairingHandlers::handlePairingCode, { { "payload", code }, { "nodeId", 60 }, { "app", "hub" } }).result_int(), 200u);
    namespace BI = chip::app::Clusters::BasicInformation;
    network_.Run([&] {
        // The rule covers reads of the Basic Information cluster only, and it still holds at the
        // retry, so both attempts fail.
        node->Faults().Add(chip::sim::FaultRule::Refuse(chip::sim::RequestKind::kRead, CHIP_ERROR_INTERNAL).ForCluster(BI::Id));
    });

    const auto started  = std::chrono::steady_clock::now();
    const auto response = Post(&PairingHandlers::handleProvision, { { "nodeId", 60 }, { "app", "hub" } });
    // Unreadable basic information is not an HTTP error: the reply is still 200 and reports the
    // trouble through its state and a null basicInfo.
    ASSERT_EQ(response.result_int(), 200u) << response.body();
    const json reply = json::parse(response.body());
    EXPECT_EQ(reply["state"], "settingUp") << reply.dump();
    EXPECT_TRUE(reply["basicInfo"].is_null());
    EXPECT_EQ(reply["isBridge"], false);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms) << "the second attempt comes after the pause";
    // Two attempts give two different warnings: the first failure announces the retry, the second
    // says that no attempts are left.
    EXPECT_EQ(log_.Count(spdlog::level::warn, "BasicInfo read failed for node 60, retrying in"), 1u);
    EXPECT_EQ(log_.Count(spdlog::level::warn, "BasicInfo read failed for node 60 after all attempts"), 1u);
}

} // namespace
