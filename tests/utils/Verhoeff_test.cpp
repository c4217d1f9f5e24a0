/*
 * Checks the Verhoeff digit both ways: Generate gives the digit that Verify expects at the end, so
 * 236 becomes 2363, while empty input yields '\0' and false.
 */
#include "utils/Verhoeff.h"

#include <gtest/gtest.h>

namespace {

TEST(VerhoeffTest, GenerateAndVerify)
{
    EXPECT_EQ(utils::Verhoeff::Generate("236"), '3');
    EXPECT_EQ(utils::Verhoeff::Generate("0"), '4');
    EXPECT_EQ(utils::Verhoeff::Generate("3497011233"), '2'); // the manual code 34970112332
    EXPECT_TRUE(utils::Verhoeff::Verify("2363"));
    EXPECT_FALSE(utils::Verhoeff::Verify("2364"));
    EXPECT_TRUE(utils::Verhoeff::Verify("34970112332"));
    EXPECT_EQ(utils::Verhoeff::Generate(""), '\0');
    EXPECT_FALSE(utils::Verhoeff::Verify(""));
}

} // namespace
