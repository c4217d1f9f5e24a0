// A command's or a response's fields written as one anonymous TLV structure, and one scalar read back from an element.
#pragma once

#include <lib/core/TLV.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chip {
namespace Transport {

// `members` writes the structure's members; empty when they do not fit in `capacity` bytes or fail.
template <typename F>
std::vector<uint8_t> EncodeStructure(std::size_t capacity, F && members)
{
    std::vector<uint8_t> out(capacity);
    TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    TLV::TLVType outer;
    if (writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer) != CHIP_NO_ERROR || members(writer) != CHIP_NO_ERROR ||
        writer.EndContainer(outer) != CHIP_NO_ERROR || writer.Finalize() != CHIP_NO_ERROR)
        return {};
    out.resize(writer.GetLengthWritten());
    return out;
}

// The one scalar an element holds (a member taken out of a structure as an anonymous element).
template <typename T>
CHIP_ERROR DecodeScalar(const std::vector<uint8_t> & element, T & value)
{
    TLV::TLVReader reader;
    reader.Init(element.data(), element.size());
    ReturnErrorOnFailure(reader.Next());
    return reader.Get(value);
}

} // namespace Transport
} // namespace chip
