// How long a registered node that is Offline takes to be Online again from
// its first mDNS announcement: the agent and its mDNS monitor on the
// in-process simulated network, on real time (no mock clock). Each trial puts
// a fresh node on the network, registers it (Offline, no subscription), hands
// one announcement to the mDNS server's response intake and waits for Online:
// the monitor's gathering window, the recovery loop's first pass and the
// subscription set-up. Prints BENCH lines with the p50, p99 and max.
#include "config/ConfigManager.h"
#include "core/matter/MatterAgent.h"
#include "core/matter/MatterMdnsMonitor.h"
#include "support/MdnsPacketBuilder.h"

#include <controller/CHIPDeviceController.h>
#include <lib/dnssd/MinimalMdnsServer.h>
#include <sim/TestEnvironment.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

// The agent's test seam (a friend of the agent), as the in-process tests use it.
class MatterAgentTestPeer
{
public:
    static bool Start(MatterAgent & agent, chip::Controller::DeviceCommissioner * controller)
    {
        return agent.StartOnController(controller);
    }
    static void StartMonitor(MatterAgent & agent)
    {
        const chip::FabricInfo * fabric = agent.controller_->GetFabricInfo();
        agent.compressedFabricId_       = fabric != nullptr ? fabric->GetCompressedFabricId() : 0;
        agent.CreateMdnsMonitorIfAbsent();
        agent.InitializeMdnsMonitor();
    }
    static uint64_t CompressedFabricId(MatterAgent & agent) { return agent.compressedFabricId_; }
    static void Register(MatterAgent & agent, const std::string & app, uint64_t nodeId)
    {
        std::lock_guard<std::mutex> lock(agent.registrationMutex_);
        auto & devices = agent.appRegistrations_[app].devices;
        if (devices.count(nodeId) == 0)
            devices.emplace(nodeId, agent.NewEntryFor(nodeId));
    }
};

namespace {

constexpr int kTrials       = 100;
constexpr const char * kOps = "_matter._tcp.local";

void Announce(chip::sim::TestEnvironment & env, uint64_t compressedFabricId, uint64_t nodeId)
{
    const std::string instance = fmt::format("{:016X}-{:016X}.{}", compressedFabricId, nodeId, kOps);
    const std::string host     = fmt::format("node{}.local", nodeId);
    const std::string address  = fmt::format("10.0.{}.{}", nodeId / 250, nodeId % 250 + 1);
    tavru::test::MdnsPacketBuilder builder;
    builder.Ptr(kOps, instance).Srv(instance, host, 5540).Txt(instance, { "T=1" }).A(host, address);
    const std::vector<uint8_t> packet = builder.Build();
    chip::Inet::IPPacketInfo info;
    chip::Inet::IPAddress::FromString(address.c_str(), info.SrcAddress);
    env.Run([&] {
        chip::Dnssd::GlobalMinimalMdnsServer::Instance().OnResponse(
            mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), &info);
    });
}

double Percentile(std::vector<double> sorted, double fraction)
{
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

} // namespace

int main()
{
    spdlog::set_level(spdlog::level::off);
    chip::sim::TestEnvironmentOptions options;
    options.mockClock = false;
    chip::sim::TestEnvironment env(options);

    ConfigManager config;
    auto agent = std::make_unique<MatterAgent>();
    agent->SetConfigManager(&config);
    if (!MatterAgentTestPeer::Start(*agent, &env.Commissioner()))
    {
        std::fprintf(stderr, "the agent did not start on the simulated controller\n");
        return 1;
    }
    MatterAgentTestPeer::StartMonitor(*agent);
    const uint64_t fabric = MatterAgentTestPeer::CompressedFabricId(*agent);

    std::vector<double> millis;
    for (int trial = 0; trial < kTrials; ++trial)
    {
        const uint64_t nodeId = 1000 + static_cast<uint64_t>(trial);
        env.AddCommissionedNode("onoff-plug", nodeId);
        MatterAgentTestPeer::Register(*agent, "bench", nodeId);
        const auto start    = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::seconds(60);
        Announce(env, fabric, nodeId);
        while (!agent->IsDeviceOnline(nodeId) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!agent->IsDeviceOnline(nodeId))
        {
            std::fprintf(stderr, "node %llu did not come Online within 60 s\n", static_cast<unsigned long long>(nodeId));
            return 1;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    agent.reset();

    std::sort(millis.begin(), millis.end());
    std::printf("BENCH recovery_announce_to_online_ms_p50 %.1f\n", Percentile(millis, 0.50));
    std::printf("BENCH recovery_announce_to_online_ms_p99 %.1f\n", Percentile(millis, 0.99));
    std::printf("BENCH recovery_announce_to_online_ms_max %.1f\n", millis.back());
    return 0;
}
