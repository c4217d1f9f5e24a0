// The interaction model's information blocks in TLV (paths, StatusIB,
// attribute and event reports, command data) shared by the message codecs,
// and a writer that grows its buffer until the message fits. Internal to the
// stand-in.
#pragma once

#include <lib/core/TLV.h>
#include <transport/InteractionTransport.h>

#include <functional>
#include <vector>

namespace chip {
namespace InteractionModel {
namespace Blocks {

using Transport::Bytes;

// Runs `body` on a writer over a buffer, larger each time it runs out of
// room, then finalises; `out` holds the encoding.
CHIP_ERROR EncodeGrowing(const std::function<CHIP_ERROR(TLV::TLVWriter &)> & body, Bytes & out);

// Calls `each(tag number, reader)` for every context-tagged member of the
// container the reader stands on; other members are skipped.
CHIP_ERROR ForEachMember(TLV::TLVReader & reader, const std::function<CHIP_ERROR(uint8_t, TLV::TLVReader &)> & each);
// The same for every element of an array or list.
CHIP_ERROR ForEachElement(TLV::TLVReader & reader, const std::function<CHIP_ERROR(TLV::TLVReader &)> & each);
// Enters the anonymous structure a message is, then as ForEachMember.
CHIP_ERROR ForEachMessageMember(const Bytes & payload, const std::function<CHIP_ERROR(uint8_t, TLV::TLVReader &)> & each);

// The current element copied out as one anonymous element.
CHIP_ERROR CopyAnonymous(TLV::TLVReader & reader, Bytes & out);
// One anonymous element held in `element` written under `tag`.
CHIP_ERROR PutElement(TLV::TLVWriter & writer, TLV::Tag tag, const Bytes & element);

// A requested AttributePathIB: wildcard members are left out.
CHIP_ERROR PutAttributePath(TLV::TLVWriter & writer, TLV::Tag tag, const app::AttributePathParams & path);
CHIP_ERROR GetAttributePath(TLV::TLVReader & reader, app::AttributePathParams & path);
// A reported AttributePathIB: a null ListIndex appends, a number replaces
// (or with null data deletes) that item; without one the value is whole,
// a list when the data is an array.
CHIP_ERROR PutDataAttributePath(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteDataAttributePath & path);
struct ReportedListIndex
{
    bool present = false;
    bool isNull  = false;
    ListIndex index = 0;
};
CHIP_ERROR GetDataAttributePath(TLV::TLVReader & reader, app::ConcreteDataAttributePath & path, ReportedListIndex & listIndex);
// Settles the list operation once the data's type is known.
void ApplyListIndex(const ReportedListIndex & listIndex, TLV::TLVType dataType, app::ConcreteDataAttributePath & path);

CHIP_ERROR PutEventPath(TLV::TLVWriter & writer, TLV::Tag tag, const app::EventPathParams & path);
CHIP_ERROR GetEventPath(TLV::TLVReader & reader, app::EventPathParams & path);
CHIP_ERROR PutCommandPath(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteCommandPath & path);
CHIP_ERROR GetCommandPath(TLV::TLVReader & reader, app::ConcreteCommandPath & path);

CHIP_ERROR PutStatus(TLV::TLVWriter & writer, TLV::Tag tag, const app::StatusIB & status);
CHIP_ERROR GetStatus(TLV::TLVReader & reader, app::StatusIB & status);

CHIP_ERROR PutAttributeReport(TLV::TLVWriter & writer, const Transport::AttributeReportIB & report);
CHIP_ERROR GetAttributeReport(TLV::TLVReader & reader, Transport::AttributeReportIB & report);
// AttributeStatusIB, as write responses carry it.
CHIP_ERROR PutAttributeStatus(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteAttributePath & path,
                              const app::StatusIB & status);
CHIP_ERROR GetAttributeStatus(TLV::TLVReader & reader, app::ConcreteAttributePath & path, app::StatusIB & status);
CHIP_ERROR PutAttributeData(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteDataAttributePath & path, const Bytes & data);
CHIP_ERROR GetAttributeData(TLV::TLVReader & reader, app::ConcreteDataAttributePath & path, Bytes & data);

// Event reports carry their timestamps absolute; a delta timestamp read
// back is resolved against the report's previous event (`previous`).
CHIP_ERROR PutEventReport(TLV::TLVWriter & writer, const Transport::EventReportIB & report);
CHIP_ERROR GetEventReport(TLV::TLVReader & reader, Transport::EventReportIB & report, const app::EventHeader * previous);

CHIP_ERROR PutCommandData(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteCommandPath & path, const Bytes & fields);
CHIP_ERROR GetCommandData(TLV::TLVReader & reader, app::ConcreteCommandPath & path, Bytes & fields);

} // namespace Blocks
} // namespace InteractionModel
} // namespace chip
