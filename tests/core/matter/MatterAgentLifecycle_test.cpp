// The agent's own bring-up and teardown with the controller stack brought up
// for real on a temporary storage directory, inside a network namespace of
// the test's own: the start-up lines, a second Initialize, the shutdown order,
// and an initialisation that fails after the stack came up.
#include "core/matter/MatterAgent.h"

#include "config/ConfigManager.h"
#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterStackTeardown.h"
#include "support/AgentFixture.h"
#include "support/LogCapture.h"
#include "support/NetnsTestHelper.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class AgentLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAVRU_ENTER_NETNS_OR_SKIP(ns_, entry_);
        // In process: the stack's factory attaches no network transports.
        MatterAgentTestPeer::Commissioner(*agent_).SetNetworkTransports(false);
        ConfigManager::updateDocument(config_.getConfig(), [&](nlohmann::json & doc) {
            doc = { { "matter", { { "storageDirectory", { { "folder", dir_.Sub("base") } } }, { "listenPort", 0 } } } };
        });
    }

    void TearDown() override
    {
        matter::core::TeardownMatterStack(agent_);
        entry_.reset();
    }

    // Index of the first line at or after `from` holding `fragment`; npos when none.
    size_t Find(const std::string & fragment, size_t from = 0)
    {
        const auto lines = log_.Lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].text.find(fragment) != std::string::npos)
                return i;
        return std::string::npos;
    }

    tavru::test::TestNamespace ns_{ "agent" };
    std::unique_ptr<tavru::test::ScopedNetnsEntry> entry_;
    testsupport::TempDir dir_;
    testsupport::LogCapture log_;
    ConfigManager config_{ ConfigManager::Locations{ dir_.Sub("data"), dir_.Sub("last-resort") } };
    std::unique_ptr<MatterAgent> agent_ = std::make_unique<MatterAgent>();
};

TEST_F(AgentLifecycleTest, InitializeWiresEveryComponentOnceAndTeardownFollowsTheShutdownOrder)
{
    // A storage directory others can read is restricted before the stack opens it.
    fs::create_directories(dir_.Sub("base/cred"));
    ::chmod(dir_.Sub("base/cred").c_str(), 0755);
    agent_->SetConfigManager(&config_);
    ASSERT_TRUE(agent_->Initialize());
    EXPECT_EQ(::access(dir_.Sub("base/cred").c_str(), F_OK), 0);
    struct stat st;
    ASSERT_EQ(::stat(dir_.Sub("base/cred").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    size_t at = 0;
    for (const std::string & line : {
             "Matter storage directory " + dir_.Sub("base/cred") + " restricted to 0700",
             "MatterAgent: Setting Matter storage directory to: " + dir_.Sub("base/cred"),
             std::string("MatterAgent: Setting chip log to: disabled"),
             std::string("MatterAgent: Controller fabric 0x0000000000000001, index 1"),
             std::string("MatterAgent: AttributeReader initialized"),
             std::string("MatterAgent: MatterCommandSender initialized"),
             std::string("MatterAgent: MatterDeviceReader initialized"),
             std::string("MatterAgent: Starting event dispatcher"),
             std::string("MatterAgent: Got CompressedFabricId: 0x"),
             std::string("MatterAgent: Initialization complete"),
         })
    {
        at = Find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line;
    }
    EXPECT_EQ(log_.Count(spdlog::level::info, "Using Matter storage directory: "), 1u) << "the directory is resolved once";

    EXPECT_TRUE(agent_->Initialize());
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "MatterAgent: Already initialized"));
    EXPECT_EQ(log_.Count(spdlog::level::info, "MatterAgent: Starting event dispatcher"), 1u);

    // A fresh unregistered read works end to end on the real stack's agent.
    EXPECT_EQ(nlohmann::json::parse(agent_->ReadDeviceStatus(5, false))["error"], "Device not found in cache");

    const size_t before = log_.Lines().size();
    matter::core::TeardownMatterStack(agent_);
    at = before;
    for (const char * line : { "Shutting down Matter SDK", "MatterAgent: Shutting down", "MatterAgent: Event dispatcher stopped",
                               "MatterCommissioner shutdown complete", "MatterAgent: Instance destroyed" })
    {
        at = Find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line;
    }
}

TEST_F(AgentLifecycleTest, AStorageDirectoryThatIsALinkIsLeftAloneAndTheStartGoesOn)
{
    fs::create_directories(dir_.Sub("target"));
    fs::create_directories(dir_.Sub("base"));
    fs::create_directory_symlink(dir_.Sub("target"), dir_.Sub("base/cred"));
    ::chmod(dir_.Sub("target").c_str(), 0755);
    agent_->SetConfigManager(&config_);
    ASSERT_TRUE(agent_->Initialize());
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Matter storage directory " + dir_.Sub("base/cred") + " is a symlink, left alone"));
    struct stat st;
    ASSERT_EQ(::stat(dir_.Sub("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// The process entry exits with 1 here; the teardown must still stop the
// event loop before the controller goes, with no agent thread running.
TEST_F(AgentLifecycleTest, AnInitializeThatFailsAfterTheStackCameUpLeavesNoAgentThreadAndTearsDown)
{
    MatterAgentTestPeer::Commissioner(*agent_).SetStorageDirectory(dir_.Sub("bare"));
    fs::create_directories(dir_.Sub("bare"));
    EXPECT_FALSE(agent_->Initialize()) << "without a configuration the command sender refuses to start";
    EXPECT_TRUE(log_.Has(spdlog::level::err, "Failed to initialize MatterCommandSender"));
    EXPECT_TRUE(agent_->IsSDKPairingInitialized()) << "the controller stack is up";
    EXPECT_FALSE(MatterAgentTestPeer::DispatcherRunning(*agent_));
    EXPECT_FALSE(log_.Has(spdlog::level::info, "MatterAgent: Initialization complete"));

    const size_t before = log_.Lines().size();
    matter::core::TeardownMatterStack(agent_);
    EXPECT_EQ(agent_, nullptr);
    const size_t loopStopped = Find("Shutting down Matter SDK", before);
    ASSERT_NE(loopStopped, std::string::npos);
    EXPECT_NE(Find("MatterCommissioner shutdown complete", loopStopped), std::string::npos);
    EXPECT_FALSE(log_.Has(spdlog::level::info, "MatterAgent: Shutting down")) << "the agent was never initialised";
}

} // namespace
