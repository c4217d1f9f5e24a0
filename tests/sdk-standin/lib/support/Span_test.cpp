/*
 * Checks the view and optional-value types: how spans clip, shrink, copy and compare, and how
 * Optional and Nullable keep "no value" apart from real values. The spans here refer to local
 * arrays and own no bytes, so changing a span's size leaves the array and other views of it alone.
 */
#include <app/data-model/Nullable.h>
#include <lib/core/Optional.h>
#include <lib/support/Span.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace chip;

namespace {

TEST(Span, SubSpanAndShrinkingStayInsideTheView)
{
    uint8_t data[] = { 1, 2, 3, 4 };
    MutableByteSpan span(data);
    // view keeps its own size of 4, even after span is reduced below.
    ByteSpan view = span; // mutable to const
    // Offset 1 of 4 leaves 3 bytes, so the requested 10 is clipped to 3. An offset past the end
    // gives an empty span.
    EXPECT_EQ(view.SubSpan(1, 10).size(), 3u);
    EXPECT_TRUE(view.SubSpan(5).empty());
    EXPECT_TRUE(view.SubSpan(2, 2).data_equal(ByteSpan(data + 2, 2)));

    span.reduce_size(8);
    EXPECT_EQ(span.size(), 4u) << "reduce_size never grows";
    span.reduce_size(2);
    EXPECT_EQ(span.size(), 2u);

    uint8_t out[3];
    MutableByteSpan target(out);
    // Four bytes do not fit in three: the copy is refused and target keeps its size. A successful
    // copy shrinks target to the number of bytes copied.
    EXPECT_EQ(CopySpanToMutableSpan(view, target), CHIP_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(target.size(), 3u);
    EXPECT_EQ(CopySpanToMutableSpan(view.SubSpan(0, 2), target), CHIP_NO_ERROR);
    EXPECT_EQ(target.size(), 2u);
    EXPECT_TRUE(target.data_equal(ByteSpan(data, 2)));

    EXPECT_TRUE(CharSpan::fromCharString("abc").data_equal(CharSpan("abc", 3)));
    EXPECT_TRUE(CharSpan().data_equal(CharSpan::fromCharString("")));
}

TEST(OptionalAndNullable, MissingAndNullAreDistinctFromEveryValue)
{
    Optional<int> missing;
    EXPECT_FALSE(missing.HasValue());
    EXPECT_NE(missing, Optional<int>(0));
    EXPECT_EQ(missing.ValueOr(7), 7);
    EXPECT_THROW(missing.Value(), std::bad_optional_access);
    EXPECT_EQ(MakeOptional(3), Optional<int>::Value(3));

    app::DataModel::Nullable<uint8_t> level;
    EXPECT_TRUE(level.IsNull());
    // Null must differ from 0, which is an ordinary level.
    EXPECT_NE(level, app::DataModel::Nullable<uint8_t>(0));
    level.SetNonNull(254);
    EXPECT_EQ(level, uint8_t{ 254 });
    level.SetNull();
    EXPECT_EQ(level, app::DataModel::Nullable<uint8_t>(app::DataModel::NullNullable));
}

} // namespace
