// DataModel::Decode: reads the reader's current element into a data-model
// value (the counterpart of Encode). A Nullable takes a TLV null as null; an
// Optional, decoded because its tag was seen, gets a value.
#pragma once

#include <app/data-model/Nullable.h>
#include <lib/core/Optional.h>
#include <lib/core/TLV.h>

#include <type_traits>

namespace chip {
namespace app {
namespace DataModel {

template <typename X, std::enable_if_t<std::is_arithmetic_v<X> || std::is_enum_v<X>, int> = 0>
CHIP_ERROR Decode(TLV::TLVReader & reader, X & x)
{
    return reader.Get(x);
}

inline CHIP_ERROR Decode(TLV::TLVReader & reader, ByteSpan & x)
{
    return reader.Get(x);
}

inline CHIP_ERROR Decode(TLV::TLVReader & reader, CharSpan & x)
{
    return reader.Get(x);
}

template <typename X, std::enable_if_t<std::is_class_v<X>, int> = 0,
          typename = decltype(std::declval<X &>().Decode(std::declval<TLV::TLVReader &>()))>
CHIP_ERROR Decode(TLV::TLVReader & reader, X & x)
{
    return x.Decode(reader);
}

template <typename X>
CHIP_ERROR Decode(TLV::TLVReader & reader, Nullable<X> & x)
{
    if (reader.GetType() == TLV::kTLVType_Null)
    {
        x.SetNull();
        return CHIP_NO_ERROR;
    }
    X value{};
    ReturnErrorOnFailure(Decode(reader, value));
    x.SetNonNull(std::move(value));
    return CHIP_NO_ERROR;
}

template <typename X>
CHIP_ERROR Decode(TLV::TLVReader & reader, Optional<X> & x)
{
    return Decode(reader, x.Emplace());
}

} // namespace DataModel
} // namespace app
} // namespace chip
