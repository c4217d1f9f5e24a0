/*
 * Keeps TLV values as byte vectors: one function copies a single element, the other rebuilds a
 * stored array with one more item. Both write through Encode(), which tries ever larger buffers
 * and replaces the output only on success.
 */
#include <app/ClusterStateCache.h>

#include <functional>

namespace chip {
namespace app {
namespace ClusterStateCacheDetail {
namespace {

constexpr size_t kFirstBufferSize = 256;
// Far above any attribute a device can report (a report message is at most a few kB).
constexpr size_t kMaxValueSize = 1u << 20;

// Runs `body` over a writer with a buffer that grows until the element fits.
CHIP_ERROR Encode(std::vector<uint8_t> & out, const std::function<CHIP_ERROR(TLV::TLVWriter &)> & body)
{
    // Doubles from 256 bytes up to 1048576, which makes 13 tries at most. Each try runs `body`
    // again from the start, so `body` must not use up its input.
    for (size_t capacity = kFirstBufferSize; capacity <= kMaxValueSize; capacity *= 2)
    {
        std::vector<uint8_t> buffer(capacity);
        TLV::TLVWriter writer;
        writer.Init(buffer.data(), buffer.size());
        CHIP_ERROR err = body(writer);
        if (err.IsSuccess())
            err = writer.Finalize();
        if (err == CHIP_ERROR_BUFFER_TOO_SMALL)
            continue;
        ReturnErrorOnFailure(err);
        buffer.resize(writer.GetLengthWritten());
        // AppendItem() relies on `out` staying untouched until here, because its body reads the
        // old list from the same vector.
        out = std::move(buffer);
        return CHIP_NO_ERROR;
    }
    return CHIP_ERROR_BUFFER_TOO_SMALL;
}

} // namespace

CHIP_ERROR CopyValue(TLV::TLVReader & reader, std::vector<uint8_t> & out)
{
    return Encode(out, [&](TLV::TLVWriter & writer) {
        TLV::TLVReader element;
        // Works on a copy of the reader, so every try begins at the same element and the caller's
        // reader does not move.
        element.Init(reader);
        return writer.CopyElement(TLV::AnonymousTag(), element);
    });
}

CHIP_ERROR AppendItem(std::vector<uint8_t> & list, TLV::TLVReader & item)
{
    return Encode(list, [&](TLV::TLVWriter & writer) {
        TLV::TLVType outer;
        ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Array, outer));
        TLV::TLVReader existing;
        existing.Init(list.data(), list.size());
        // An empty `list`, or one that holds something other than an array, adds nothing; the
        // result is then an array with just the new item.
        if (!list.empty() && existing.Next().IsSuccess() && existing.GetType() == TLV::kTLVType_Array)
        {
            TLV::TLVType listOuter;
            ReturnErrorOnFailure(existing.EnterContainer(listOuter));
            CHIP_ERROR err;
            while ((err = existing.Next()).IsSuccess())
                ReturnErrorOnFailure(writer.CopyElement(TLV::AnonymousTag(), existing));
            // CHIP_ERROR_END_OF_TLV is the normal end of the old array; another error means that
            // it could not be read in full.
            VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
        }
        TLV::TLVReader element;
        element.Init(item);
        ReturnErrorOnFailure(writer.CopyElement(TLV::AnonymousTag(), element));
        return writer.EndContainer(outer);
    });
}

} // namespace ClusterStateCacheDetail
} // namespace app
} // namespace chip
