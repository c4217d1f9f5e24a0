/*
 * Turns one Entry into at most one formatted line on the "audit" logger, preceded by a count of
 * suppressed refusals when there is one. Record supplies a process-wide throttle and the current
 * time; RecordWith asks that throttle first, then completes the entry and writes it. Entries not
 * marked rejected bypass the throttle.
 */
#include "api/http/AuditRecorder.h"

#include "api/http/PeerCredentials.h"
#include "utils/LoggerFactory.h"

namespace audit {
namespace {

// Function-local statics are built once, on first use, even when several threads arrive together,
// and then last for the process.
Throttle & RejectedThrottle(Refusal refusedBy)
{
    static Throttle guard(kMaxRejectedLines, kRejectedWindow);
    static Throttle policy(kMaxRejectedLines, kRejectedWindow);
    return refusedBy == Refusal::CallerPolicy ? policy : guard;
}

} // namespace

void Record(Entry entry, const boost::asio::ip::tcp::socket & socket)
{
    Throttle & throttle = RejectedThrottle(entry.refusedBy);
    RecordWith(std::move(entry), socket, throttle, std::chrono::steady_clock::now());
}

void RecordWith(Entry entry, const boost::asio::ip::tcp::socket & socket, Throttle & throttle,
                std::chrono::steady_clock::time_point now)
{
    auto logger = LoggerFactory::GetLogger("audit");
    if (entry.rejected)
    {
        // Admission comes before the peer and uid lookups, so a suppressed refusal costs neither
        // of them.
        const Throttle::Decision decision = throttle.Admit(now);
        if (decision.suppressedBefore != 0)
            logger->warn("AUDIT suppressed={} refused requests since the last logged refusal", decision.suppressedBefore);
        if (!decision.allow)
            return;
    }

    // With the error_code overload, a socket that is no longer connected leaves entry.peer as it
    // came instead of throwing.
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (!ec)
        entry.peer = remote.address().to_string() + ":" + std::to_string(remote.port());

    if (entry.uid.empty())
        if (auto uid = peercred::LookupPeerUid(socket))
            entry.uid = std::to_string(*uid);

    const std::string line = FormatEntry(entry);
    if (entry.rejected || entry.wouldRefuse)
        logger->warn("{}", line);
    else
        logger->info("{}", line);
}

} // namespace audit
