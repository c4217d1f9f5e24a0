// DataModel::Encode: writes a data-model value (integer, enum, boolean, float,
// span, Nullable, List, or a cluster structure with an Encode member) as one
// TLV element with the given tag. An Optional encodes nothing when empty.
#pragma once

#include <app/data-model/List.h>
#include <app/data-model/Nullable.h>
#include <lib/core/Optional.h>
#include <lib/core/TLV.h>

#include <type_traits>

namespace chip {
namespace app {
namespace DataModel {

template <typename X, std::enable_if_t<std::is_arithmetic_v<X> || std::is_enum_v<X>, int> = 0>
CHIP_ERROR Encode(TLV::TLVWriter & writer, TLV::Tag tag, X x)
{
    return writer.Put(tag, x);
}

inline CHIP_ERROR Encode(TLV::TLVWriter & writer, TLV::Tag tag, ByteSpan x)
{
    return writer.Put(tag, x);
}

inline CHIP_ERROR Encode(TLV::TLVWriter & writer, TLV::Tag tag, CharSpan x)
{
    return writer.PutString(tag, x);
}

template <typename X, std::enable_if_t<std::is_class_v<X>, int> = 0,
          typename = decltype(std::declval<const X &>().Encode(std::declval<TLV::TLVWriter &>(), TLV::AnonymousTag()))>
CHIP_ERROR Encode(TLV::TLVWriter & writer, TLV::Tag tag, const X & x)
{
    return x.Encode(writer, tag);
}

template <typename X>
CHIP_ERROR Encode(TLV::TLVWriter & writer, TLV::Tag tag, const Nullable<X> & x)
{
    if (x.IsNull())
        return writer.PutNull(tag);
    return Encode(writer, tag, x.Value());
}

template <typename X>
CHIP_ERROR Encode(TLV::TLVWriter & writer, TLV::Tag tag, const List<X> & list)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Array, outer));
    for (auto & item : list)
        ReturnErrorOnFailure(Encode(writer, TLV::AnonymousTag(), item));
    return writer.EndContainer(outer);
}

template <typename X>
CHIP_ERROR Encode(TLV::TLVWriter & writer, TLV::Tag tag, const Optional<X> & x)
{
    if (!x.HasValue())
        return CHIP_NO_ERROR;
    return Encode(writer, tag, x.Value());
}

} // namespace DataModel
} // namespace app
} // namespace chip
