// The record of every request the simulated devices received, so tests can
// check what a controller asked: which node, what kind of interaction, which
// paths, the fabric filter, the timed-invoke time-out, the command fields, the
// written value with its TLV type, the subscription intervals, and any fault
// that was applied. Safe to read from any thread.
#pragma once

#include <app/AttributePathParams.h>
#include <app/ConcreteAttributePath.h>
#include <app/ConcreteCommandPath.h>
#include <app/EventPathParams.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>
#include <system/SystemClock.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace chip {
namespace sim {

struct InteractionRecord
{
    NodeId node = kUndefinedNodeId;
    // "case", "read", "subscribe", "invoke", "write".
    std::string kind;
    System::Clock::Timestamp at{ 0 };

    std::vector<app::AttributePathParams> attributePaths;
    std::vector<app::EventPathParams> eventPaths;
    bool fabricFiltered = true;
    uint16_t minIntervalFloorSeconds   = 0;
    uint16_t maxIntervalCeilingSeconds = 0;
    bool keepSubscriptions             = false;

    Optional<uint16_t> timedRequestTimeoutMs;
    app::ConcreteCommandPath command;
    nlohmann::json fields; // command fields by name

    app::ConcreteAttributePath writePath;
    nlohmann::json writtenValue;
    std::string writtenTlvType; // "uint8", "int16", ...

    // The fault applied to this request, "" for none ("refuse", "fail", "status", "delay", "never-answer").
    std::string fault;
};

class InteractionLog
{
public:
    void Add(InteractionRecord record);
    void Clear();
    std::vector<InteractionRecord> All() const;
    std::vector<InteractionRecord> Select(const std::function<bool(const InteractionRecord &)> & predicate) const;
    std::vector<InteractionRecord> OfKind(const std::string & kind) const;
    size_t Count(const std::string & kind) const;
    // The last record of that kind; an empty record (kind "") when there is none.
    InteractionRecord Last(const std::string & kind) const;

private:
    mutable std::mutex mMutex;
    std::vector<InteractionRecord> mRecords;
};

} // namespace sim
} // namespace chip
