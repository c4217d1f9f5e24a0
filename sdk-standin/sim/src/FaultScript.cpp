/*
 * Builds fault rules and picks the one that applies to a request. The named constructors fill in a
 * rule, the chained setters narrow it, and Take walks mRules in order, returning a copy of the
 * first match while counting down the stored rule. Order matters: a broad rule placed ahead of a
 * narrow one hides it until its uses run out.
 */
#include <sim/FaultScript.h>

namespace chip {
namespace sim {

FaultRule FaultRule::Refuse(RequestKind kind, CHIP_ERROR error)
{
    FaultRule rule;
    rule.kind   = kind;
    rule.action = FaultAction::kRefuse;
    rule.error  = error;
    return rule;
}

FaultRule FaultRule::FailAfter(RequestKind kind, CHIP_ERROR error, System::Clock::Milliseconds32 delay)
{
    FaultRule rule;
    rule.kind   = kind;
    rule.action = FaultAction::kFail;
    rule.error  = error;
    rule.delay  = delay;
    return rule;
}

FaultRule FaultRule::AnswerStatus(RequestKind kind, Protocols::InteractionModel::Status status,
                                  Optional<app::ClusterStatus> clusterStatus)
{
    FaultRule rule;
    rule.kind          = kind;
    rule.action        = FaultAction::kAnswerStatus;
    rule.status        = status;
    rule.clusterStatus = clusterStatus;
    return rule;
}

FaultRule FaultRule::Delay(RequestKind kind, System::Clock::Milliseconds32 delay)
{
    FaultRule rule;
    rule.kind   = kind;
    rule.action = FaultAction::kDelay;
    rule.delay  = delay;
    return rule;
}

FaultRule FaultRule::NeverAnswer(RequestKind kind)
{
    FaultRule rule;
    rule.kind   = kind;
    rule.action = FaultAction::kNeverAnswer;
    return rule;
}

FaultRule & FaultRule::ForCluster(ClusterId clusterId)
{
    cluster.SetValue(clusterId);
    return *this;
}

// The id is looked at only together with a cluster, so both are set here; Matches accepts a rule
// without a cluster before it reaches the id.
FaultRule & FaultRule::ForCommandOrAttribute(ClusterId clusterId, uint32_t id)
{
    cluster.SetValue(clusterId);
    commandOrAttribute.SetValue(id);
    return *this;
}

// Zero switches the rule off, a positive count is used up by Take, and a negative count never runs
// out.
FaultRule & FaultRule::Times(int uses)
{
    times = uses;
    return *this;
}

const char * FaultActionName(FaultAction action)
{
    switch (action)
    {
    case FaultAction::kRefuse: return "refuse";
    case FaultAction::kFail: return "fail";
    case FaultAction::kAnswerStatus: return "status";
    case FaultAction::kDelay: return "delay";
    case FaultAction::kNeverAnswer: return "never-answer";
    }
    return "unknown";
}

bool FaultScript::Matches(const FaultRule & rule, const RequestSummary & request)
{
    if (rule.times == 0)
        return false;
    if (rule.kind != RequestKind::kAny && rule.kind != request.kind)
        return false;
    // A rule without a cluster matches on kind alone, even when the request has no targets.
    if (!rule.cluster.HasValue())
        return true;
    // One matching target is enough, so a request with several paths is faulted as a whole.
    for (const auto & target : request.targets)
    {
        // A wildcard cluster in the request counts as naming every cluster.
        const bool clusterMatches = target.first == rule.cluster.Value() || target.first == kInvalidClusterId;
        if (!clusterMatches)
            continue;
        if (!rule.commandOrAttribute.HasValue() || target.second == rule.commandOrAttribute.Value() ||
            target.second == kInvalidAttributeId)
            return true;
    }
    return false;
}

Optional<FaultRule> FaultScript::Take(const RequestSummary & request)
{
    for (auto & rule : mRules)
    {
        if (!Matches(rule, request))
            continue;
        // Copied before the countdown: a rule with times 1 is returned holding 1 while the stored
        // one drops to 0 and stops matching.
        FaultRule applied = rule;
        if (rule.times > 0)
            rule.times--;
        return MakeOptional(applied);
    }
    return NullOptional;
}

} // namespace sim
} // namespace chip
