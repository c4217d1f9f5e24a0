// What a report says about one event besides its fields.
#pragma once

#include <app/ConcreteEventPath.h>

#include <cstdint>

namespace chip {
namespace app {

enum class PriorityLevel : uint8_t
{
    Debug    = 0,
    Info     = 1,
    Critical = 2,
};

struct Timestamp
{
    enum class Type : uint8_t
    {
        kSystem = 0, // milliseconds since boot
        kEpoch,      // milliseconds since the Matter epoch
    };
    Timestamp() = default;
    Timestamp(Type aType, uint64_t aValue) : mType(aType), mValue(aValue) {}
    static Timestamp System(uint64_t aMilliseconds) { return Timestamp(Type::kSystem, aMilliseconds); }
    static Timestamp Epoch(uint64_t aMilliseconds) { return Timestamp(Type::kEpoch, aMilliseconds); }
    bool IsSystem() const { return mType == Type::kSystem; }
    bool IsEpoch() const { return mType == Type::kEpoch; }

    Type mType      = Type::kSystem;
    uint64_t mValue = 0;
};

struct EventHeader
{
    ConcreteEventPath mPath;
    EventNumber mEventNumber     = 0;
    PriorityLevel mPriorityLevel = PriorityLevel::Info;
    Timestamp mTimestamp;
};

} // namespace app
} // namespace chip
