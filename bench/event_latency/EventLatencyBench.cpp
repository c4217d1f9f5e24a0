// Event latency: from a simulated device's on-off change to the status event
// that carries it at a WebSocket client over loopback, with the status
// debounce at 0 and at its default. Prints `BENCH` lines (see
// bench/common/BenchReport.h).
//
//   event_latency_bench [--changes N] [--nodes K]
//
// K plugs are changed in turn, one change every 1.2 s / K, so each plug's
// changes lie further apart than the subscription's 1 s minimum interval and
// its report leaves at once: the figure is the agent's and the server's path,
// not the interval's wait.
#include "common/BenchReport.h"
#include "common/SimulatedAgent.h"

#include "api/websocket/WebSocketTestClient.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char * kApp        = "bench";
constexpr uint64_t kFirstNode      = 0x100;
constexpr chip::EndpointId kLight  = 1;
constexpr chip::ClusterId kOnOff   = 0x0006;
constexpr chip::AttributeId kValue = 0x0000;
constexpr auto kPerNodeSpacing     = 1200ms;

struct Pending
{
    bool value = false;
    Clock::time_point changedAt;
};

struct Figures
{
    std::vector<double> latenciesMs;
    size_t missed = 0;
};

std::optional<bool> OnOffOf(const nlohmann::json & node)
{
    for (const auto & endpoint : node.value("endpoints", nlohmann::json::array()))
        if (endpoint.value("endpointId", -1) == kLight && endpoint.contains("attributes") && endpoint["attributes"].contains("on-off") &&
            endpoint["attributes"]["on-off"].is_boolean())
            return endpoint["attributes"]["on-off"].get<bool>();
    return std::nullopt;
}

bool WaitUntil(const std::function<bool()> & done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

Figures Measure(const nlohmann::json & configDocument, size_t changes, size_t nodeCount)
{
    // The endpoint-discovery pass only gates the set-up (status events name a
    // node once its endpoints are known); it is not on the measured path.
    AgentTimings timings;
    timings.endpointDiscoveryPeriod = 500ms;
    bench::SimulatedAgent sim(configDocument, timings);
    std::vector<chip::sim::Node *> nodes;
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < nodeCount; ++i)
    {
        ids.push_back(kFirstNode + i);
        nodes.push_back(&sim.env->AddCommissionedNode("onoff-plug", ids.back()));
    }
    sim.agent->RegisterDevices(kApp, ids);
    const bool online = WaitUntil(
        [&] {
            for (uint64_t id : ids)
                if (!sim.agent->IsDeviceOnline(id) || !sim.agent->HasWildcardSubscription(id) || !sim.agent->IsNodeEndpointDiscovered(id))
                    return false;
            return true;
        },
        60000ms);
    if (!online)
        throw std::runtime_error("the plugs did not come online with their endpoints discovered");

    testsupport::WebSocketTestClient client(sim.WebSocketPort(), std::string(kApp));
    std::vector<bool> values(nodeCount);
    for (size_t i = 0; i < nodeCount; ++i)
        values[i] = sim.env->Run([&] { return nodes[i]->GetAttributeJson(kLight, kOnOff, kValue) == true; });

    std::mutex mutex;
    std::map<uint64_t, Pending> pending;
    Figures figures;
    std::atomic<bool> done{ false };
    // Events of the registration itself carry the current value, never the
    // next one a pending change waits for, so they match nothing.
    std::thread reader([&] {
        while (!done)
        {
            const auto text = client.read(3000ms);
            if (!text)
            {
                if (done)
                    break;
                std::cerr << "event_latency_bench: the WebSocket connection ended or stayed silent\n";
                break;
            }
            const Clock::time_point arrived = Clock::now();
            const auto message              = nlohmann::json::parse(*text, nullptr, false);
            if (message.value("name", "") != "status")
                continue;
            for (const auto & node : message["data"])
            {
                const auto value = OnOffOf(node);
                std::lock_guard<std::mutex> lock(mutex);
                const auto it = pending.find(node.value("nodeId", uint64_t{ 0 }));
                if (value && it != pending.end() && it->second.value == *value)
                {
                    figures.latenciesMs.push_back(std::chrono::duration<double, std::milli>(arrived - it->second.changedAt).count());
                    pending.erase(it);
                }
            }
        }
    });

    // Past the minimum interval that the priming report started.
    std::this_thread::sleep_for(1500ms);
    const auto step  = kPerNodeSpacing / nodeCount;
    const auto start = Clock::now();
    for (size_t i = 0; i < changes; ++i)
    {
        std::this_thread::sleep_until(start + i * step);
        const size_t index = i % nodeCount;
        values[index]      = !values[index];
        sim.env->Run([&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                auto [it, fresh] = pending.insert_or_assign(ids[index], Pending{ values[index], Clock::now() });
                if (!fresh)
                    figures.missed++;
            }
            nodes[index]->SetAttribute(kLight, kOnOff, kValue, bool(values[index]));
        });
    }
    WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return pending.empty();
        },
        5000ms);
    done = true;
    reader.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        figures.missed += pending.size();
    }
    client.close();
    return figures;
}

void Print(const std::string & prefix, const Figures & figures)
{
    bench::Report(prefix + "_p50_ms", bench::Percentile(figures.latenciesMs, 50));
    bench::Report(prefix + "_p99_ms", bench::Percentile(figures.latenciesMs, 99));
    bench::Report(prefix + "_samples", static_cast<double>(figures.latenciesMs.size()), 0);
    bench::Report(prefix + "_missed", static_cast<double>(figures.missed), 0);
}

} // namespace

int main(int argc, char ** argv)
{
    size_t changes = 300;
    size_t nodes   = 20;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--changes") == 0)
            changes = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--nodes") == 0)
            nodes = std::strtoul(argv[i + 1], nullptr, 10);
    }
    if (changes == 0 || nodes == 0)
    {
        std::cerr << "usage: event_latency_bench [--changes N] [--nodes K]\n";
        return 2;
    }
    try
    {
        std::cout << "on-off change of a simulated plug -> status event at a WebSocket client; " << changes << " changes over "
                  << nodes << " plugs\n";
        const Figures immediate =
            Measure({ { "matter", { { "timeouts", { { "debounce", { { "statusUpdate", 0 } } } } } } } }, changes, nodes);
        Print("event_latency_debounce0", immediate);
        const Figures debounced = Measure(nlohmann::json::object(), changes, nodes);
        Print("event_latency_debounce_default", debounced);
        // A change whose event never came makes the figures suspect.
        if (immediate.missed != 0 || debounced.missed != 0)
            return 1;
    }
    catch (const std::exception & e)
    {
        std::cerr << "event_latency_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
