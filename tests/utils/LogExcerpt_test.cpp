#include "utils/LogExcerpt.h"

#include <gtest/gtest.h>

#include <string>

TEST(LogExcerptTest, ShortTextIsKeptLongTextIsCutWithItsSize)
{
    EXPECT_EQ(utils::LogExcerpt("hello"), "hello");
    const std::string exact(utils::kLogExcerptBytes, 'a');
    EXPECT_EQ(utils::LogExcerpt(exact), exact);
    const std::string big(11 * 1024 * 1024, 'b');
    EXPECT_EQ(utils::LogExcerpt(big), std::string(utils::kLogExcerptBytes, 'b') + "\xE2\x80\xA6 (11534336 bytes)");
}

TEST(LogExcerptTest, NeverSplitsAUtf8Character)
{
    // "é" is two bytes; a cut after 3 bytes would fall inside the second one.
    EXPECT_EQ(utils::LogExcerpt("a\xC3\xA9\xC3\xA9", 4), "a\xC3\xA9\xE2\x80\xA6 (5 bytes)");
    EXPECT_EQ(utils::LogExcerpt("a\xC3\xA9\xC3\xA9", 3), "a\xC3\xA9\xE2\x80\xA6 (5 bytes)");
}
