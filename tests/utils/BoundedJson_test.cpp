/*
 * Pins down the limits that are checked around JSON parsing: nesting depth, number of values and
 * strict syntax. Each limit is tried at its last accepted size and one step beyond, and the
 * error's byte position shows where the scan stopped. The scanning functions are also called
 * directly, to check their results apart from ParseJson.
 */
#include "utils/BoundedJson.h"

#include <gtest/gtest.h>

namespace {

// Alternates arrays and objects, starting with an array: three levels give [{"k":[1]}]. The second
// loop counts down so that the brackets close in reverse order.
std::string Nested(std::size_t levels, const std::string & inner = "1")
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += (i % 2) ? "{\"k\":" : "[";
    text += inner;
    for (std::size_t i = levels; i-- > 0;)
        text += (i % 2) ? "}" : "]";
    return text;
}

TEST(BoundedJsonTest, NestingUpToTheLimitParses)
{
    const nlohmann::json deepest = utils::ParseJson(Nested(utils::kMaxJsonDepth));
    EXPECT_TRUE(deepest.is_array());
    // dump() writes no spaces, so equal sizes mean that only the trailing blank was dropped.
    EXPECT_EQ(utils::ParseJson(Nested(utils::kMaxJsonDepth - 1) + " ").dump().size(), Nested(utils::kMaxJsonDepth - 1).size());
}

TEST(BoundedJsonTest, DeeperNestingIsAParseError)
{
    for (std::size_t levels : { utils::kMaxJsonDepth + 1, std::size_t(100000) })
    {
        try
        {
            utils::ParseJson(Nested(levels));
            ADD_FAILURE() << levels << " levels parsed";
        }
        catch (const nlohmann::json::parse_error & e)
        {
            EXPECT_NE(std::string(e.what()).find("nested deeper than 64 levels"), std::string::npos) << e.what();
            // With a limit of 64, the accepted levels are 32 "[" of one byte and 32 {"k": of five,
            // 192 bytes in all, so the bracket in excess is byte 193. Both inputs report it,
            // however much text follows.
            EXPECT_EQ(e.byte, utils::kMaxJsonDepth + 1 + (utils::kMaxJsonDepth / 2) * 4);
        }
    }
}

TEST(BoundedJsonTest, BracketsInStringsAndSiblingsDoNotCount)
{
    // The escaped quote in the middle must not end the string, or the 200 braces after it would
    // count as nesting.
    const std::string manyInString = "[\"" + std::string(200, '[') + "\\\"" + std::string(200, '{') + "\"]";
    EXPECT_NO_THROW(utils::ParseJson(manyInString));
    // 1001 arrays are opened here but at most three are open at once, so the depth has to fall
    // again at each closing bracket.
    std::string siblings = "[";
    for (int i = 0; i < 500; ++i)
        siblings += std::string(i ? "," : "") + "[[]]";
    siblings += "]";
    EXPECT_NO_THROW(utils::ParseJson(siblings));
    // The result is a zero-based index: the third bracket is at 2.
    EXPECT_EQ(utils::FirstBracketBeyondDepth("[[[", 2), 2u);
    EXPECT_FALSE(utils::FirstBracketBeyondDepth("[[]][[]]", 2));
}

TEST(BoundedJsonTest, ValuesAreCountedFromAboveAndTheFirstBeyondTheBoundIsAParseError)
{
    struct Case
    {
        const char * text;
        // The figures fit one plus the opening brackets plus the commas. "[]" therefore counts 2
        // though it holds one value, and "[1,2,3]" counts 1 + 1 + 2 = 4.
        std::size_t counted; // the least bound the text passes
    };
    for (const Case & c : std::initializer_list<Case>{
             { "[]", 2 },
             { "[1,2,3]", 4 },
             { R"({"a":1,"b":[2,{"c":3}]})", 6 },
             { R"(["[,{", "\",", 1])", 4 }, // commas and brackets in strings do not count
         })
    {
        EXPECT_FALSE(utils::FirstExcess(c.text, utils::kMaxJsonDepth, c.counted)) << c.text;
        EXPECT_NO_THROW(utils::ParseJson(c.text, c.counted)) << c.text;
        // One less must fail, which proves that the figure is the least bound and not merely a
        // sufficient one.
        const auto excess = utils::FirstExcess(c.text, utils::kMaxJsonDepth, c.counted - 1);
        ASSERT_TRUE(excess) << c.text;
        EXPECT_EQ(excess->reason, "JSON holds more than " + std::to_string(c.counted - 1) + " values");
    }
    // Tiny values that would cost many times their text as a tree are refused before any is built.
    std::string many = "[0";
    for (int i = 1; i < 200000; ++i)
        many += ",0";
    many += "]";
    try
    {
        utils::ParseJson(many, 65536);
        ADD_FAILURE() << "parsed";
    }
    catch (const nlohmann::json::parse_error & e)
    {
        // The array and its first 0 are values 1 and 2, and comma n is byte 2n + 1. Comma 65535
        // thus starts value 65537, at byte 131071.
        EXPECT_EQ(e.byte, 2u * 65535 + 1); // just past the comma that starts value 65537
        EXPECT_NE(std::string(e.what()).find("JSON holds more than 65536 values"), std::string::npos) << e.what();
    }
    EXPECT_EQ(utils::ParseJson(many).size(), 200000u); // unbounded unless asked
}

TEST(BoundedJsonTest, StrictSyntax)
{
    EXPECT_THROW(utils::ParseJson(""), nlohmann::json::parse_error);
    EXPECT_THROW(utils::ParseJson("{} /* x */"), nlohmann::json::parse_error);
    EXPECT_THROW(utils::ParseJson("[1,]"), nlohmann::json::parse_error);
    // White space around the text and a bare number at the top level are both accepted.
    EXPECT_EQ(utils::ParseJson(" 7 "), 7);
    // Out of the parser's number range: refused as a parse error, never another exception type.
    EXPECT_THROW(utils::ParseJson("{\"n\": 1e999}"), nlohmann::json::parse_error);
    EXPECT_THROW(utils::ParseJson("-1e400"), nlohmann::json::parse_error);
}

} // namespace
