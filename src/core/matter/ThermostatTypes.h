// The Thermostat cluster's feature bits and the names they are shown with.
#pragma once

#include "core/matter/FeatureMapNames.h"

#include <cstdint>
#include <string>

namespace matter {
namespace clusters {
namespace Thermostat {

enum class Feature : uint32_t
{
    kHeating = 0x01,
    kCooling = 0x02,
    kOccupancy = 0x04,
    kScheduleConfiguration = 0x08,
    kSetback = 0x10,
    kAutoMode = 0x20,
};

// Names of the set feature bits in ascending bit order; "None" when none is set.
inline std::string DecodeFeatureMap(uint32_t featureMap)
{
    return JoinFeatureNames(featureMap, {
                                            { static_cast<uint32_t>(Feature::kHeating), "Heating" },
                                            { static_cast<uint32_t>(Feature::kCooling), "Cooling" },
                                            { static_cast<uint32_t>(Feature::kOccupancy), "Occupancy" },
                                            { static_cast<uint32_t>(Feature::kScheduleConfiguration), "ScheduleConfiguration" },
                                            { static_cast<uint32_t>(Feature::kSetback), "Setback" },
                                            { static_cast<uint32_t>(Feature::kAutoMode), "AutoMode" },
                                        });
}

} // namespace Thermostat
} // namespace clusters
} // namespace matter
