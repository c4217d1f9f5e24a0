/*
 * Maps an interaction model status to a fixed upper-case name through a single switch. It keeps no
 * state and allocates nothing, so it can be called from any thread.
 */
#include <protocols/interaction_model/StatusCode.h>

namespace chip {
namespace Protocols {
namespace InteractionModel {

// The result points to a string literal, which lives as long as the program, so callers may keep
// the pointer but must not free or change it.
const char * StatusName(Status status)
{
    // With no default label, a compiler that warns about unhandled enumerators can point out a
    // status added to the enum but not here.
    switch (status)
    {
    case Status::Success: return "SUCCESS";
    case Status::Failure: return "FAILURE";
    case Status::InvalidSubscription: return "INVALID_SUBSCRIPTION";
    case Status::UnsupportedAccess: return "UNSUPPORTED_ACCESS";
    case Status::UnsupportedEndpoint: return "UNSUPPORTED_ENDPOINT";
    case Status::InvalidAction: return "INVALID_ACTION";
    case Status::UnsupportedCommand: return "UNSUPPORTED_COMMAND";
    case Status::InvalidCommand: return "INVALID_COMMAND";
    case Status::UnsupportedAttribute: return "UNSUPPORTED_ATTRIBUTE";
    case Status::ConstraintError: return "CONSTRAINT_ERROR";
    case Status::UnsupportedWrite: return "UNSUPPORTED_WRITE";
    case Status::ResourceExhausted: return "RESOURCE_EXHAUSTED";
    case Status::NotFound: return "NOT_FOUND";
    case Status::UnreportableAttribute: return "UNREPORTABLE_ATTRIBUTE";
    case Status::InvalidDataType: return "INVALID_DATA_TYPE";
    case Status::UnsupportedRead: return "UNSUPPORTED_READ";
    case Status::DataVersionMismatch: return "DATA_VERSION_MISMATCH";
    case Status::Timeout: return "TIMEOUT";
    case Status::Busy: return "BUSY";
    case Status::UnsupportedCluster: return "UNSUPPORTED_CLUSTER";
    case Status::NoUpstreamSubscription: return "NO_UPSTREAM_SUBSCRIPTION";
    case Status::NeedsTimedInteraction: return "NEEDS_TIMED_INTERACTION";
    case Status::UnsupportedEvent: return "UNSUPPORTED_EVENT";
    case Status::PathsExhausted: return "PATHS_EXHAUSTED";
    case Status::TimedRequestMismatch: return "TIMED_REQUEST_MISMATCH";
    case Status::FailsafeRequired: return "FAILSAFE_REQUIRED";
    case Status::InvalidInState: return "INVALID_IN_STATE";
    case Status::NoCommandResponse: return "NO_COMMAND_RESPONSE";
    }
    // Reached when the value matches no case, such as a number cast to Status; callers get a
    // printable string, not null.
    return "Unknown";
}

} // namespace InteractionModel
} // namespace Protocols
} // namespace chip
