/*
 * Keeps interaction records in order of arrival, with one mutex around each access to the list.
 * Queries return copies, so a caller can go on reading its result while other threads add records
 * or clear the log.
 */
#include <sim/InteractionLog.h>

namespace chip {
namespace sim {

void InteractionLog::Add(InteractionRecord record)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRecords.push_back(std::move(record));
}

void InteractionLog::Clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRecords.clear();
}

std::vector<InteractionRecord> InteractionLog::All() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRecords;
}

std::vector<InteractionRecord> InteractionLog::Select(const std::function<bool(const InteractionRecord &)> & predicate) const
{
    // The predicate runs outside the lock, so one that reads the log does not deadlock.
    std::vector<InteractionRecord> out;
    // All() returns a temporary copy that lives for the whole loop, so moving records out of it
    // leaves the log itself intact.
    for (auto & record : All())
        if (predicate(record))
            out.push_back(std::move(record));
    return out;
}

std::vector<InteractionRecord> InteractionLog::OfKind(const std::string & kind) const
{
    return Select([&](const InteractionRecord & r) { return r.kind == kind; });
}

size_t InteractionLog::Count(const std::string & kind) const
{
    return OfKind(kind).size();
}

InteractionRecord InteractionLog::Last(const std::string & kind) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Searches from the newest record backwards and stops at the first hit.
    for (auto it = mRecords.rbegin(); it != mRecords.rend(); ++it)
        if (it->kind == kind)
            return *it;
    // A default-constructed record means that nothing matched.
    return InteractionRecord{};
}

} // namespace sim
} // namespace chip
