// DataModel::List<T>: a list field or attribute value to encode, a view of the
// caller's elements. It is encoded as a TLV array of anonymous elements.
#pragma once

#include <lib/support/Span.h>

namespace chip {
namespace app {
namespace DataModel {

template <typename T>
struct List : public Span<T>
{
    using Span<T>::Span;
    List() = default;
    List(const Span<T> & span) : Span<T>(span) {}
    template <size_t N>
    List(T (&array)[N]) : Span<T>(array)
    {}
};

} // namespace DataModel
} // namespace app
} // namespace chip
