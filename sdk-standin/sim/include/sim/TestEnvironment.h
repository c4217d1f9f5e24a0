// Everything a test of Matter-facing code needs around it: the event loop on
// its thread (on a MockClock unless asked otherwise), a simulated network and
// a controller on fabric 1 as node 112233. Advance moves the mock clock in
// steps and lets the loop run what fell due, so timers that re-arm themselves
// (a countdown, keep-alives) fire at each step.
#pragma once

#include <sim/Network.h>
#include <sim/SimulatedController.h>
#include <system/SystemClock.h>
#include <testing/LiveObjects.h>
#include <testing/StandInTimings.h>

#include <chrono>
#include <memory>

namespace chip {
namespace sim {

struct TestEnvironmentOptions
{
    bool mockClock       = true;
    bool startController = true;
    ControllerFabric fabric;
};

class TestEnvironment
{
public:
    explicit TestEnvironment(const TestEnvironmentOptions & options = TestEnvironmentOptions{});
    TestEnvironment(const TestEnvironment &)             = delete;
    TestEnvironment & operator=(const TestEnvironment &) = delete;
    // Shuts the controller down, stops the loop, restores the clock and the timings.
    ~TestEnvironment();

    Network & GetNetwork() { return *mNetwork; }
    SimulatedController & Controller() { return *mController; }
    Controller::DeviceCommissioner & Commissioner() { return mController->Commissioner(); }
    System::Clock::Internal::MockClock & Clock() { return mClock; }

    // A catalogue node put on the controller's fabric as `nodeId`.
    Node & AddCommissionedNode(const std::string & catalogueName, NodeId nodeId);

    // Lets the loop run whatever is due now (and what that posts, several hops deep).
    void Drain();
    // Moves the mock clock forward by `total`, `step` at a time, draining at each step.
    void Advance(std::chrono::milliseconds total, std::chrono::milliseconds step = std::chrono::milliseconds(100));

    // Runs on the Matter thread and waits.
    template <class Fn>
    auto Run(Fn && fn) -> decltype(fn())
    {
        return mNetwork->Call(std::forward<Fn>(fn));
    }

private:
    TestEnvironmentOptions mOptions;
    System::Clock::Internal::MockClock mClock;
    std::unique_ptr<Network> mNetwork;
    std::unique_ptr<SimulatedController> mController;
};

} // namespace sim
} // namespace chip
