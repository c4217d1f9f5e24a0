// A matter.js on/off light in a network namespace of its own, bridged to the
// controller's namespace, which the test thread enters; the Matter stack, the
// mDNS server and a network commissioning transport run there. Skips where
// namespaces cannot be made or the matter.js device is not installed.
#pragma once

#include "support/MatterJsLight.h"
#include "support/NetnsTestHelper.h"

#include <lib/dnssd/MinimalMdnsServer.h>
#include <platform/CHIPDeviceLayer.h>
#include <setup_payload/SetupPayload.h>
#include <network/NetworkCommissioningTransport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tavru::test {

using namespace std::chrono_literals;

// Brings up a light and a Matter controller in two bridged namespaces for each test, and takes
// them down again. SetUp links the namespaces, waits for the light, moves the test thread into the
// controller's namespace and then starts the stack, the mDNS server and the transport. Test code
// reaches the stack through OnLoop, which hands work to the Matter thread and waits for its
// result; Discover is built on it. TearDown undoes the steps in reverse and relies on `running_`
// to know whether the event loop was started.
class MatterJsLightTest : public ::testing::Test
{
protected:
    // Both values are given to the light at start; DiscoverLight looks for the same discriminator.
    static constexpr uint32_t kPasscode      = 20202021;
    static constexpr uint16_t kDiscriminator = 3840;

    MatterJsLightTest(const std::string & controllerName, const std::string & deviceName) :
        controller_(controllerName), device_(deviceName)
    {}

    // What the test built on the transport, released on the Matter thread before it.
    virtual void ReleaseOnLoop() {}

    void SetUp() override
    {
        TAVRU_SKIP_WITHOUT_NETNS(controller_);
        TAVRU_SKIP_WITHOUT_NETNS(device_);
        if (!tavru::test::MatterJsInstalled())
            GTEST_SKIP() << "the matter.js device is not installed (scripts/install-deps.sh installs it under tests/matterjs)";
        std::string linkError;
        ASSERT_TRUE(tavru::test::LinkDeviceThroughBridge(controller_, device_, 88, linkError)) << linkError;

        storage_ = std::filesystem::temp_directory_path() / ("tavru-light-" + device_.name());
        // Clears what an earlier run may have left under the same name, so the light starts
        // without stored state.
        std::filesystem::remove_all(storage_);
        std::filesystem::create_directories(storage_);
        light_ = std::make_unique<MatterJsLight>(device_.name(), storage_, kPasscode, kDiscriminator);
        ASSERT_TRUE(light_->WaitReady(60s)) << "the matter.js light did not start; see " << light_->LogPath();

        // A new thread inherits the namespace of the thread that creates it, so this entry has to
        // come before the event loop task starts.
        entry_ = std::make_unique<ScopedNetnsEntry>(controller_);
        ASSERT_TRUE(entry_->ok());
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);
        // Set before the mDNS server and transport start, so TearDown still stops the event loop
        // if that last step fails.
        running_ = true;
        ASSERT_EQ(OnLoop([&] {
                      ReturnErrorOnFailure(chip::Dnssd::GlobalMinimalMdnsServer::Instance().StartServer(
                          &chip::DeviceLayer::ConnectivityMgr().UDPEndPointManager(), 5353));
                      return transport_.Init(0);
                  }),
                  CHIP_NO_ERROR);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp skipped or failed, so each part here must
        // cope with steps that never ran.
        if (running_)
        {
            // The transport and mDNS server are shut down on the Matter thread while its loop
            // still runs; after StopEventLoopTask, OnLoop would wait forever.
            OnLoop([&] {
                ReleaseOnLoop();
                transport_.Shutdown();
                chip::Dnssd::GlobalMinimalMdnsServer::Instance().ShutdownServer();
                return CHIP_NO_ERROR;
            });
            chip::DeviceLayer::PlatformMgr().StopEventLoopTask();
            chip::DeviceLayer::PlatformMgr().Shutdown();
        }
        // The test thread leaves the namespace once the stack is down, and the light is killed
        // before its storage is removed.
        entry_.reset();
        light_.reset();
        // A failed test keeps the light's log.
        if (!storage_.empty() && !HasFailure())
            std::filesystem::remove_all(storage_);
    }

    // Blocks until `fn` has run on the Matter thread, which makes capturing locals by reference
    // sound. Calling it from the Matter thread itself would deadlock, and `fn` must return a value
    // because the promise is set from its result.
    template <typename Fn>
    auto OnLoop(Fn fn) -> decltype(fn())
    {
        std::promise<decltype(fn())> done;
        EXPECT_EQ(chip::DeviceLayer::SystemLayer().ScheduleLambda([&] { done.set_value(fn()); }), CHIP_NO_ERROR);
        return done.get_future().get();
    }

    // Browses until a commissionable node matches the discriminator (or the time is up).
    std::optional<chip::Dnssd::CommissionNodeData> Discover(const chip::SetupDiscriminator & discriminator,
                                                            std::chrono::seconds timeout = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            auto nodes = OnLoop([&] { return transport_.BrowseCommissionable(); });
            // A node counts only if it is in commissioning mode and has at least one resolved
            // address, since a match without an address could not be contacted.
            for (const auto & node : nodes)
                if (node.commissioningMode != 0 && discriminator.MatchesLongDiscriminator(node.longDiscriminator) && node.numIPs > 0)
                    return node;
            std::this_thread::sleep_for(200ms);
        }
        return std::nullopt;
    }

    std::optional<chip::Dnssd::CommissionNodeData> DiscoverLight()
    {
        chip::SetupDiscriminator discriminator;
        discriminator.SetLongValue(kDiscriminator);
        return Discover(discriminator);
    }

    // Members are destroyed in reverse order, so the namespaces are deleted last, after the entry
    // and the light that use them.
    TestNamespace controller_;
    TestNamespace device_;
    std::filesystem::path storage_;
    std::unique_ptr<MatterJsLight> light_;
    std::unique_ptr<ScopedNetnsEntry> entry_;
    chip::Transport::NetworkCommissioningTransport transport_;
    bool running_ = false;
};

} // namespace tavru::test
