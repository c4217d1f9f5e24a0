// Scale: many simulated nodes registered for one application and subscribed,
// with that application's WebSocket client connected and reading. Prints
// `BENCH` lines (see bench/common/BenchReport.h): the time from the
// registration to every node `Online` and to every node's endpoints
// discovered; the process's resident memory before the nodes, with the
// simulated nodes alone, and with them registered and subscribed (the
// difference is the agent's share); and its CPU use while idle. The simulated
// devices run in this process: their memory and CPU are part of the totals.
//
//   scale_bench [--nodes N] [--idle-seconds S]
#include "common/BenchReport.h"
#include "common/SimulatedAgent.h"

#include "api/websocket/WebSocketTestClient.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char * kApp   = "bench";
constexpr uint64_t kFirstNode = 0x1000;

double MiB(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

// Resident memory after handing freed heap back, so that it counts what is held.
long SettledRss()
{
    malloc_trim(0);
    return bench::ProcStatusField("VmRSS");
}

} // namespace

int main(int argc, char ** argv)
{
    size_t nodeCount = 1000;
    int idleSeconds  = 30;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--nodes") == 0)
            nodeCount = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--idle-seconds") == 0)
            idleSeconds = std::atoi(argv[i + 1]);
    }
    if (nodeCount == 0 || idleSeconds <= 0)
    {
        std::cerr << "usage: scale_bench [--nodes N] [--idle-seconds S]\n";
        return 2;
    }
    try
    {
        bench::SimulatedAgent sim(nlohmann::json::object());
        const long rssStart = SettledRss();

        std::vector<uint64_t> ids;
        for (size_t i = 0; i < nodeCount; ++i)
        {
            ids.push_back(kFirstNode + i);
            sim.env->AddCommissionedNode("onoff-plug", ids.back());
        }
        sim.env->GetNetwork().Log().Clear();
        const long rssNodes = SettledRss();

        testsupport::WebSocketTestClient client(sim.WebSocketPort(), std::string(kApp));
        std::atomic<bool> done{ false };
        std::atomic<size_t> statusEvents{ 0 };
        std::thread reader([&] {
            while (!done)
            {
                const auto text = client.read(std::chrono::seconds(15));
                if (!text)
                {
                    if (!done)
                        std::cerr << "scale_bench: the WebSocket connection ended or stayed silent\n";
                    break;
                }
                if (text->find("\"name\":\"status\"") != std::string::npos)
                    statusEvents++;
            }
        });

        const Clock::time_point registered = Clock::now();
        sim.agent->RegisterDevices(kApp, ids);
        size_t online = 0;
        const auto deadline = registered + std::chrono::minutes(3);
        while (Clock::now() < deadline)
        {
            online = 0;
            for (uint64_t id : ids)
                online += sim.agent->IsDeviceOnline(id) ? 1 : 0;
            if (online == ids.size())
                break;
            std::this_thread::sleep_for(10ms);
        }
        const double toOnlineMs = std::chrono::duration<double, std::milli>(Clock::now() - registered).count();
        // Status events name a node only once its endpoints are known: the
        // endpoint-discovery thread's pass (every 10 s) finds them.
        size_t discovered = 0;
        while (Clock::now() < deadline)
        {
            discovered = 0;
            for (uint64_t id : ids)
                discovered += sim.agent->IsNodeEndpointDiscovered(id) ? 1 : 0;
            if (discovered == ids.size())
                break;
            std::this_thread::sleep_for(10ms);
        }
        const double toDiscoveredMs = std::chrono::duration<double, std::milli>(Clock::now() - registered).count();
        size_t subscribed       = 0;
        for (uint64_t id : ids)
            subscribed += sim.agent->HasWildcardSubscription(id) ? 1 : 0;

        // Lets the registration's own work (status events, endpoint passes) finish.
        std::this_thread::sleep_for(3s);
        sim.env->GetNetwork().Log().Clear();
        const long rssOnline = SettledRss();
        const long threads   = bench::ProcStatusField("Threads");

        const double cpuBefore              = bench::CpuSeconds();
        const Clock::time_point idleStarted = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double idleWall = std::chrono::duration<double>(Clock::now() - idleStarted).count();
        const double idleCpu  = bench::CpuSeconds() - cpuBefore;

        done = true;
        reader.join();
        client.close();

        std::cout << nodeCount << " simulated plugs registered and subscribed; idle for " << idleSeconds << " s\n";
        bench::Report("scale_nodes", static_cast<double>(nodeCount), 0);
        bench::Report("scale_online_nodes", static_cast<double>(online), 0);
        bench::Report("scale_subscribed_nodes", static_cast<double>(subscribed), 0);
        bench::Report("scale_time_to_all_online_ms", toOnlineMs, 0);
        bench::Report("scale_discovered_nodes", static_cast<double>(discovered), 0);
        bench::Report("scale_time_to_all_endpoints_discovered_ms", toDiscoveredMs, 0);
        bench::Report("scale_status_events", static_cast<double>(statusEvents.load()), 0);
        bench::Report("scale_rss_start_mib", MiB(rssStart), 1);
        bench::Report("scale_rss_with_sim_nodes_mib", MiB(rssNodes), 1);
        bench::Report("scale_rss_online_mib", MiB(rssOnline), 1);
        bench::Report("scale_rss_agent_share_mib", MiB(rssOnline - rssNodes), 1);
        bench::Report("scale_vmhwm_mib", MiB(bench::ProcStatusField("VmHWM")), 1);
        bench::Report("scale_threads", static_cast<double>(threads), 0);
        bench::Report("scale_idle_cpu_percent", idleCpu / idleWall * 100.0, 2);
        return online == ids.size() ? 0 : 1;
    }
    catch (const std::exception & e)
    {
        std::cerr << "scale_bench: " << e.what() << "\n";
        return 1;
    }
}
