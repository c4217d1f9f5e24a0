/*
 * Checks the decimal Verhoeff check digit, first against fixed answers and bad input, then against
 * generated numbers. ComputeCheckChar produces a digit and ValidateCheckChar accepts or rejects a
 * number that carries one, so the last test feeds the first into the second and then damages the
 * result.
 */
#include <lib/support/verhoeff/Verhoeff.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using chip::Verhoeff10;

TEST(Verhoeff10, KnownAnswers)
{
    EXPECT_EQ(Verhoeff10::ComputeCheckChar("236"), '3');
    EXPECT_EQ(Verhoeff10::ComputeCheckChar("12345"), '1');
    EXPECT_EQ(Verhoeff10::ComputeCheckChar("3497011233"), '2'); // the manual code 34970112332
    EXPECT_TRUE(Verhoeff10::ValidateCheckChar("2363"));
    EXPECT_FALSE(Verhoeff10::ValidateCheckChar("2364"));
    EXPECT_TRUE(Verhoeff10::ValidateCheckChar('1', "12345"));
    // With length 4 this is "2363", the valid code from above; the trailing 9 is ignored.
    EXPECT_TRUE(Verhoeff10::ValidateCheckChar("23639", 4)); // only the first 4 characters count
}

TEST(Verhoeff10, NonDigitsAndEmptyInput)
{
    // '\0' is the failure result, distinct from the digit '0', which is a valid check character.
    EXPECT_EQ(Verhoeff10::ComputeCheckChar("12a4"), '\0');
    EXPECT_EQ(Verhoeff10::ComputeCheckChar("-1"), '\0');
    EXPECT_FALSE(Verhoeff10::ValidateCheckChar(""));
    EXPECT_FALSE(Verhoeff10::ValidateCheckChar("12a"));
    EXPECT_FALSE(Verhoeff10::ValidateCheckChar('x', "236"));
    EXPECT_EQ(Verhoeff10::CharToVal('7'), 7);
    EXPECT_EQ(Verhoeff10::CharToVal('a'), -1);
    EXPECT_EQ(Verhoeff10::ValToChar(9), '9');
    EXPECT_EQ(Verhoeff10::ValToChar(10), '\0');
}

// The check digit must catch every single-digit error and every swap of two
// adjacent different digits; a wrong table entry breaks this for some input.
TEST(Verhoeff10, DetectsSubstitutionsAndAdjacentTranspositions)
{
    // The fixed seed gives the same numbers on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int round = 0; round < 300; ++round)
    {
        std::string number;
        for (int i = 0; i < 12; ++i)
            number.push_back(static_cast<char>('0' + digit(rng)));
        // The code has 13 characters, 12 digits plus the check digit, and the loops below damage
        // the check digit too.
        const std::string code = number + Verhoeff10::ComputeCheckChar(number.c_str());
        ASSERT_TRUE(Verhoeff10::ValidateCheckChar(code.c_str())) << code;

        for (size_t pos = 0; pos < code.size(); ++pos)
        {
            for (char d = '0'; d <= '9'; ++d)
            {
                // Putting the same digit back would leave a valid code, so each position gets 9
                // real substitutions, 117 per code.
                if (d == code[pos])
                    continue;
                std::string changed = code;
                changed[pos]        = d;
                EXPECT_FALSE(Verhoeff10::ValidateCheckChar(changed.c_str())) << code << " -> " << changed;
            }
            // Swapping equal neighbours changes nothing and the code would still validate. The
            // bound on pos comes first because the last character has no right neighbour.
            if (pos + 1 < code.size() && code[pos] != code[pos + 1])
            {
                std::string swapped = code;
                std::swap(swapped[pos], swapped[pos + 1]);
                EXPECT_FALSE(Verhoeff10::ValidateCheckChar(swapped.c_str())) << code << " -> " << swapped;
            }
        }
    }
}

} // namespace
