// ReadPrepareParams: what a read or subscription asks for. The path arrays are
// the caller's: SendRequest only reads them; SendAutoResubscribeRequest takes
// the whole object over and gives it back through OnDeallocatePaths.
#pragma once

#include <app/AttributePathParams.h>
#include <app/DataVersionFilter.h>
#include <app/EventPathParams.h>
#include <lib/core/Optional.h>
#include <system/SystemClock.h>
#include <transport/SessionHolder.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace chip {
namespace app {

// Bundles the session, the paths, the filters and the timing of one read or subscription. The
// arrays are held as raw pointers with separate sizes, and nothing here allocates or frees them,
// so whoever supplied them must keep them alive while they are in use and release them afterwards.
// Copying is disabled; a move passes the pointers on and empties the source's, which leaves one
// object referring to the arrays.
struct ReadPrepareParams
{
    ReadPrepareParams() = default;
    explicit ReadPrepareParams(const SessionHandle & sessionHandle) { mSessionHolder.Grab(sessionHandle); }
    ReadPrepareParams(const ReadPrepareParams &)             = delete;
    ReadPrepareParams & operator=(const ReadPrepareParams &) = delete;
    // The members first take their defaults, then the move assignment does the transfer, so a new
    // field has to be added there only.
    ReadPrepareParams(ReadPrepareParams && other) { *this = std::move(other); }
    ReadPrepareParams & operator=(ReadPrepareParams && other)
    {
        // Without this check a self-move would reach the resets below and lose the array pointers.
        if (this == &other)
            return *this;
        mSessionHolder               = std::move(other.mSessionHolder);
        mpAttributePathParamsList    = other.mpAttributePathParamsList;
        mAttributePathParamsListSize = other.mAttributePathParamsListSize;
        mpEventPathParamsList        = other.mpEventPathParamsList;
        mEventPathParamsListSize     = other.mEventPathParamsListSize;
        mpDataVersionFilterList      = other.mpDataVersionFilterList;
        mDataVersionFilterListSize   = other.mDataVersionFilterListSize;
        mEventNumber                 = other.mEventNumber;
        mTimeout                     = other.mTimeout;
        mMinIntervalFloorSeconds     = other.mMinIntervalFloorSeconds;
        mMaxIntervalCeilingSeconds   = other.mMaxIntervalCeilingSeconds;
        mKeepSubscriptions           = other.mKeepSubscriptions;
        mIsFabricFiltered            = other.mIsFabricFiltered;
        // Pointers and sizes are cleared together, so the source reads as having no paths or
        // filters. Its plain settings, such as the intervals, keep their values.
        other.mpAttributePathParamsList    = nullptr;
        other.mAttributePathParamsListSize = 0;
        other.mpEventPathParamsList        = nullptr;
        other.mEventPathParamsListSize     = 0;
        other.mpDataVersionFilterList      = nullptr;
        other.mDataVersionFilterListSize   = 0;
        return *this;
    }

    SessionHolder mSessionHolder;
    AttributePathParams * mpAttributePathParamsList = nullptr;
    // Counts elements, not bytes, and must be set along with the pointer; an array of three paths
    // needs 3 here.
    size_t mAttributePathParamsListSize             = 0;
    EventPathParams * mpEventPathParamsList         = nullptr;
    size_t mEventPathParamsListSize                 = 0;
    DataVersionFilter * mpDataVersionFilterList     = nullptr;
    size_t mDataVersionFilterListSize               = 0;
    // Only events numbered from this one on.
    Optional<EventNumber> mEventNumber;
    // Time to wait for each response; zero takes the default the session allows.
    System::Clock::Timeout mTimeout = System::Clock::kZero;
    // Both intervals are whole seconds in 16 bits, so 65535 is the largest value.
    uint16_t mMinIntervalFloorSeconds   = 0;
    uint16_t mMaxIntervalCeilingSeconds = 0;
    bool mKeepSubscriptions             = false;
    bool mIsFabricFiltered              = true;
};

} // namespace app
} // namespace chip
