// How one attribute report of a batch read becomes a member of its result:
// result[endpoint][cluster][name], ids in decimal. Known attributes are named
// and decoded; lists sent in chunks (a whole list, then appended items) are put
// back together; any other attribute is stored as "raw_data" under its decimal
// id. Runs on the Matter thread inside one read's callback; logs to the
// default logger.
#pragma once

#include <app/ConcreteAttributePath.h>
#include <app/MessageDef/StatusIB.h>
#include <lib/core/TLV.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace matter {
namespace core {

// The attribute's name for list items and bridged-device strings, or "".
std::string GetAttributeKey(uint32_t clusterId, uint32_t attributeId);

// Adds one report to `result`. A report with an error status or without data
// leaves no trace; a value that does not decode leaves its member out (or as
// an earlier report set it). Never fails.
void StoreAttributeReport(nlohmann::json & result, const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                          const chip::app::StatusIB & status);

} // namespace core
} // namespace matter
