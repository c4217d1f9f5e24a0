// The response type of a command that answers with a status only.
#pragma once

#include <lib/core/TLV.h>

namespace chip {
namespace app {
namespace DataModel {

struct NullObjectType
{
    CHIP_ERROR Encode(TLV::TLVWriter & writer, TLV::Tag tag) const
    {
        TLV::TLVType outer;
        ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
        return writer.EndContainer(outer);
    }
    CHIP_ERROR Decode(TLV::TLVReader & reader) { return reader.Skip(); }
};

} // namespace DataModel
} // namespace app
} // namespace chip
