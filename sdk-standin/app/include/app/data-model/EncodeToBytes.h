// Encodes a data-model value as one anonymous TLV element into a byte vector,
// the form in which values travel in the stand-in's messages.
#pragma once

#include <app/data-model/Encode.h>
#include <lib/core/TLV.h>

#include <cstdint>
#include <vector>

namespace chip {
namespace app {
namespace DataModel {

// Runs `encode(writer, tag)` with ever larger buffers until the element fits.
template <class Fn>
CHIP_ERROR EncodeWith(Fn && encode, std::vector<uint8_t> & out)
{
    for (size_t size = 256; size <= (1u << 22); size *= 4)
    {
        out.assign(size, 0);
        TLV::TLVWriter writer;
        writer.Init(out.data(), out.size());
        CHIP_ERROR err = encode(writer, TLV::AnonymousTag());
        if (err == CHIP_ERROR_BUFFER_TOO_SMALL || err == CHIP_ERROR_NO_MEMORY)
            continue;
        if (err == CHIP_NO_ERROR)
            err = writer.Finalize();
        if (err != CHIP_NO_ERROR)
        {
            out.clear();
            return err;
        }
        out.resize(writer.GetLengthWritten());
        return CHIP_NO_ERROR;
    }
    out.clear();
    return CHIP_ERROR_MESSAGE_TOO_LONG;
}

template <class T>
CHIP_ERROR EncodeToBytes(const T & value, std::vector<uint8_t> & out)
{
    return EncodeWith([&](TLV::TLVWriter & writer, TLV::Tag tag) { return DataModel::Encode(writer, tag, value); }, out);
}

// Copies the element the reader stands on.
inline CHIP_ERROR CopyElementToBytes(const TLV::TLVReader & reader, std::vector<uint8_t> & out)
{
    return EncodeWith(
        [&](TLV::TLVWriter & writer, TLV::Tag tag) {
            TLV::TLVReader copy(reader);
            return writer.CopyElement(tag, copy);
        },
        out);
}

} // namespace DataModel
} // namespace app
} // namespace chip
