#include <sim/TestEnvironment.h>

#include <sim/Catalogue.h>

#include <platform/CHIPDeviceLayer.h>

#include <stdexcept>

namespace chip {
namespace sim {

TestEnvironment::TestEnvironment(const TestEnvironmentOptions & options) : mOptions(options)
{
    if (mOptions.mockClock)
        System::Clock::Internal::SetSystemClockForTesting(&mClock);
    auto & platform = DeviceLayer::PlatformMgr();
    if (platform.InitChipStack() != CHIP_NO_ERROR || platform.StartEventLoopTask() != CHIP_NO_ERROR)
        throw std::runtime_error("the Matter event loop did not start");
    mNetwork    = std::make_unique<Network>();
    mController = std::make_unique<SimulatedController>(*mNetwork, mOptions.fabric);
    if (mOptions.startController && mController->Init() != CHIP_NO_ERROR)
        throw std::runtime_error("the simulated controller did not start");
}

TestEnvironment::~TestEnvironment()
{
    mController.reset();
    Drain();
    mNetwork.reset();
    auto & platform = DeviceLayer::PlatformMgr();
    platform.StopEventLoopTask();
    platform.Shutdown();
    if (mOptions.mockClock)
        System::Clock::Internal::SetSystemClockForTesting(nullptr);
    Testing::ResetStandInTimings();
}

Node & TestEnvironment::AddCommissionedNode(const std::string & catalogueName, NodeId nodeId)
{
    Node & node = mNetwork->AddCatalogueNode(catalogueName);
    mController->Commission(node, nodeId);
    return node;
}

void TestEnvironment::Drain()
{
    // Each round runs after everything posted before it; a request, its
    // answer and the controller's reaction take a few rounds.
    for (int round = 0; round < 16; round++)
        mNetwork->Run([] {});
}

void TestEnvironment::Advance(std::chrono::milliseconds total, std::chrono::milliseconds step)
{
    if (step.count() <= 0)
        step = total;
    for (auto done = std::chrono::milliseconds(0); done < total; done += step)
    {
        auto next = std::min(step, total - done);
        mClock.AdvanceMonotonic(System::Clock::Milliseconds64(next.count()));
        Drain();
    }
}

} // namespace sim
} // namespace chip
