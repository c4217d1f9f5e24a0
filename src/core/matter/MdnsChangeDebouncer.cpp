/*
 * Keeps just the first and last change of a burst and derives the due time from them on demand;
 * OnChange feeds it, and a successful TakeDue ends the burst and starts the spacing.
 */
#include "core/matter/MdnsChangeDebouncer.h"

#include <algorithm>

namespace matter {
namespace core {

MdnsChangeDebouncer::MdnsChangeDebouncer(Duration quiet, Duration maxDelay, Duration minSpacing, TimePoint lastCheck) :
    quiet_(quiet), maxDelay_(std::max(maxDelay, quiet)), minSpacing_(minSpacing), lastCheck_(lastCheck)
{}

void MdnsChangeDebouncer::OnChange(TimePoint now)
{
    if (!pending_)
    {
        pending_     = true;
        firstChange_ = now;
    }
    lastChange_ = now;
}

std::optional<MdnsChangeDebouncer::TimePoint> MdnsChangeDebouncer::Deadline() const
{
    if (!pending_)
        return std::nullopt;
    // With quiet 2 s and maximum 10 s, a single change at 0 settles at 2. Changes every second
    // from 0 to 9 would settle at 11, so the maximum cuts that to 10.
    const TimePoint settled = std::min(firstChange_ + maxDelay_, lastChange_ + quiet_);
    return std::max(settled, lastCheck_ + minSpacing_);
}

bool MdnsChangeDebouncer::TakeDue(TimePoint now)
{
    const auto deadline = Deadline();
    if (!deadline || now < *deadline)
        return false;
    pending_   = false;
    lastCheck_ = now;
    return true;
}

} // namespace core
} // namespace matter
