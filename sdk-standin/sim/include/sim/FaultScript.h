// Per-node fault scripts: how a simulated device misbehaves on purpose.
//
// A script is an ordered list of rules. Each request the node receives is
// matched against the rules in order; the first rule that matches (by kind of
// request, and optionally cluster and command or attribute) and has uses left
// is applied, and one use is spent. Rules apply to:
//   - refuse:        the request cannot even be sent; the sender gets `error` at once
//   - fail:          after `delay` the interaction fails with `error` (the exchange breaks)
//   - status:        the device answers `status` (and `clusterStatus`): for the whole
//                    read or subscription, per command or per written attribute; for
//                    session set-up, Busy asks to retry after `delay`, others refuse it
//   - delay:         the device handles the request only after `delay`
//   - never-answer:  the request is lost; the sender's response time-out runs out
// Node-wide faults (dropping subscriptions, going offline and coming back) are
// operations of the Node.
#pragma once

#include <app/MessageDef/StatusIB.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>
#include <system/SystemClock.h>

#include <string>
#include <vector>

namespace chip {
namespace sim {

enum class RequestKind : uint8_t
{
    kAny,
    kSession,
    kRead,
    kSubscribe,
    kInvoke,
    kWrite,
};

enum class FaultAction : uint8_t
{
    kRefuse,
    kFail,
    kAnswerStatus,
    kDelay,
    kNeverAnswer,
};

struct FaultRule
{
    RequestKind kind   = RequestKind::kAny;
    FaultAction action = FaultAction::kNeverAnswer;
    Optional<ClusterId> cluster;
    Optional<uint32_t> commandOrAttribute;
    // Uses left; negative for a rule that never wears out.
    int times = -1;
    CHIP_ERROR error = CHIP_ERROR_TIMEOUT;
    Protocols::InteractionModel::Status status = Protocols::InteractionModel::Status::Failure;
    Optional<app::ClusterStatus> clusterStatus;
    System::Clock::Milliseconds32 delay{ 0 };

    // Builders for the common rules.
    static FaultRule Refuse(RequestKind kind, CHIP_ERROR error);
    static FaultRule FailAfter(RequestKind kind, CHIP_ERROR error, System::Clock::Milliseconds32 delay);
    static FaultRule AnswerStatus(RequestKind kind, Protocols::InteractionModel::Status status,
                                  Optional<app::ClusterStatus> clusterStatus = NullOptional);
    static FaultRule Delay(RequestKind kind, System::Clock::Milliseconds32 delay);
    static FaultRule NeverAnswer(RequestKind kind);
    FaultRule & ForCluster(ClusterId clusterId);
    FaultRule & ForCommandOrAttribute(ClusterId clusterId, uint32_t id);
    FaultRule & Times(int uses);
};

const char * FaultActionName(FaultAction action);

// A request as the script sees it.
struct RequestSummary
{
    RequestKind kind = RequestKind::kAny;
    // The clusters and commands / attributes the request names (one entry per path).
    std::vector<std::pair<ClusterId, uint32_t>> targets;
};

class FaultScript
{
public:
    void Add(const FaultRule & rule) { mRules.push_back(rule); }
    void Clear() { mRules.clear(); }
    bool Empty() const { return mRules.empty(); }
    // The rule to apply to the request, with one use spent; none when no rule matches.
    Optional<FaultRule> Take(const RequestSummary & request);

private:
    static bool Matches(const FaultRule & rule, const RequestSummary & request);
    std::vector<FaultRule> mRules;
};

} // namespace sim
} // namespace chip
