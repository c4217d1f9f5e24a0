/*
 * Checks how JSON values from request bodies are turned into typed fields and ids without silently
 * changing them. The conversion functions answer yes or no and write the output only on success;
 * the reading functions on top of them also fill a 400 reply, with different texts for a wrong
 * type and for a number outside the field. Two range checks treat fractions differently: one
 * accepts whole values only, the other compares the fraction itself unless told to refuse it.
 * Attribute ids follow looser rules, taking prefixed texts and cutting fractions.
 */
#include "api/http/handlers/BodyFields.h"

#include "api/http/handlers/AttributeHandlers.h"
#include "api/http/handlers/JsonNumbers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using nlohmann::json;
namespace body = handlers::body;

namespace {

// A number its field cannot hold exactly is refused, never narrowed.
TEST(BodyFieldsTest, NumbersFitTheirFieldOrAreRefused)
{
    // Each flag says whether the number in the text fits the field of that type.
    struct Case
    {
        const char * text;
        bool u8, i8, u16, i16, u64;
    };
    // What counts is the value and not its spelling: 5.0 and 1e3 are whole numbers and are
    // accepted wherever 5 and 1000 fit. Pairs such as 127/128 and -128/-129 sit on both sides of a
    // limit, where a narrowing cast would wrap, for example 256 to 0 in eight bits.
    const Case cases[] = {
        { "0", true, true, true, true, true },
        { "127", true, true, true, true, true },
        { "128", true, false, true, true, true },
        { "200", true, false, true, true, true },
        { "255", true, false, true, true, true },
        { "256", false, false, true, true, true },
        { "-1", false, true, false, true, false },
        { "-128", false, true, false, true, false },
        { "-129", false, false, false, true, false },
        { "65535", false, false, true, false, true },
        { "65537", false, false, false, false, true },
        { "-32769", false, false, false, false, false },
        { "18446744073709551615", false, false, false, false, true },
        { "18446744073709551616", false, false, false, false, false }, // parsed as a floating number
        { "5.0", true, true, true, true, true },
        { "1.5", false, false, false, false, false },
        { "-0.5", false, false, false, false, false },
        { "1e3", false, false, true, true, true },
        { "1e300", false, false, false, false, false },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.text);
        const json v = json::parse(c.text);
        uint8_t u8   = 0;
        int8_t i8    = 0;
        uint16_t u16 = 0;
        int16_t i16  = 0;
        uint64_t u64 = 0;
        EXPECT_EQ(body::ToField(v, u8), c.u8);
        EXPECT_EQ(body::ToField(v, i8), c.i8);
        EXPECT_EQ(body::ToField(v, u16), c.u16);
        EXPECT_EQ(body::ToField(v, i16), c.i16);
        EXPECT_EQ(body::ToField(v, u64), c.u64);
        // The stored value is compared only for the 16-bit signed field, where a double holds
        // every possible value exactly.
        if (c.i16)
        {
            EXPECT_EQ(i16, static_cast<int16_t>(v.get<double>()));
        }
    }
    // The largest 64-bit value gets its own check because a double cannot hold 2^64 - 1: a
    // conversion that went through floating point would round it to 2^64.
    uint64_t top = 0;
    ASSERT_TRUE(body::ToField(json::parse("18446744073709551615"), top));
    EXPECT_EQ(top, 18446744073709551615ull);
    // Neither a text of digits nor a boolean is taken as a number, and the preset 7 must survive
    // each refusal.
    for (const json & notNumber : { json("5"), json(true), json(nullptr), json::array({ 1 }), json::object() })
    {
        uint16_t out = 7;
        EXPECT_FALSE(body::ToField(notNumber, out)) << notNumber;
        EXPECT_EQ(out, 7);
    }
}

TEST(BodyFieldsTest, ReadRepliesWithTheLibrarysTypeTextOrTheFieldsRange)
{
    const json doc = json::parse(R"({"s": "5", "b": false, "big": 70000, "ok": 9})");
    // The library's own wording for a text read as a number.
    std::string libraryText;
    try
    {
        (void) doc["s"].get<int>();
    }
    catch (const json::type_error & e)
    {
        libraryText = e.what();
    }
    // The expected text is taken from the library at run time, so a change in its wording shows up
    // here rather than in clients' replies.
    EXPECT_EQ(body::NotANumberText(doc["s"]), libraryText);

    struct Case
    {
        const char * name;
        bool ok;
        const char * error;
        const char * message;
    };
    // A wrong type is reported as a parse error in the library's words, while a number of the
    // right type that does not fit names the field and its limits: 70000 is above the 65535 of
    // uint16_t.
    const Case cases[] = {
        { "s", false, "JSON parse error", "[json.exception.type_error.302] type must be number, but is string" },
        { "b", false, "JSON parse error", "[json.exception.type_error.302] type must be number, but is boolean" },
        { "big", false, "Invalid parameter", "big must be an integer from 0 to 65535" },
        { "ok", true, "", "" },
    };
    for (const Case & c : cases)
    {
        handlers::HttpResponse response;
        uint16_t value = 0;
        EXPECT_EQ(body::Read(doc, c.name, value, response), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(value, 9);
        else
        {
            EXPECT_EQ(response.result_int(), 400u);
            // Comparing parsed objects makes the order of the members irrelevant.
            EXPECT_EQ(json::parse(response.body()), (json{ { "error", c.error }, { "message", c.message } })) << c.name;
        }
    }
    handlers::HttpResponse response;
    uint16_t kept = 1;
    EXPECT_TRUE(body::ReadOptional(doc, "absent", kept, response));
    // A body that is not an object counts as one without the field, so an optional read succeeds
    // and keeps the preset value.
    EXPECT_TRUE(body::ReadOptional(json::array({ 1 }), "absent", kept, response));
    EXPECT_EQ(kept, 1);
}

TEST(BodyFieldsTest, RangesAreJudgedOnTheValueAsSent)
{
    EXPECT_TRUE(body::IsWholeInRange(json(254), 0, 254));
    EXPECT_TRUE(body::IsWholeInRange(json(0), 0, 254));
    EXPECT_TRUE(body::IsWholeInRange(json(4.0), 0, 254));
    EXPECT_FALSE(body::IsWholeInRange(json(255), 0, 254));
    EXPECT_FALSE(body::IsWholeInRange(json(-1), 0, 254));
    EXPECT_FALSE(body::IsWholeInRange(json(4.5), 0, 254));
    EXPECT_FALSE(body::IsWholeInRange(json::parse("18446744073709551615"), 0, 254));
    EXPECT_FALSE(body::IsWholeInRange(json("3"), 0, 254));
}

// The pairing routes share the range check but judge a fraction as it is.
TEST(BodyFieldsTest, CountedFractionsAreJudgedAsTheyAre)
{
    using handlers::Fraction;
    using handlers::JsonNumberWithin;
    // By default a fraction passes if it lies between the limits. It is not cut first: 43200.5
    // would pass as 43200 if it were, but is refused as larger than the maximum.
    EXPECT_TRUE(JsonNumberWithin(json(4.5), 0, 254));
    EXPECT_FALSE(JsonNumberWithin(json(4.5), 0, 254, Fraction::Refused));
    EXPECT_FALSE(JsonNumberWithin(json(43200.5), 1, 43200));
    EXPECT_FALSE(JsonNumberWithin(json(0.5), 1, 43200));
    EXPECT_FALSE(JsonNumberWithin(json(-1), 0, 4095));
    // As a double, UINT64_MAX rounds up to 2^64, so the top of the range has to be compared as an
    // integer.
    EXPECT_TRUE(JsonNumberWithin(json::parse("18446744073709551615"), 0, UINT64_MAX));
    EXPECT_FALSE(JsonNumberWithin(json(std::numeric_limits<double>::infinity()), 0, UINT64_MAX));
}

// Attribute-read ids: the base comes from the prefix; the value is cut to its
// field afterwards, which is the caller's part.
TEST(BodyFieldsTest, AttributeIdsFromNumbersAndTexts)
{
    using handlers::AttributeHandlers;
    struct Case
    {
        json value;
        std::optional<uint64_t> id;
    };
    // The texts in the first group all mean 40: 2*16+8 in hex, 32+8 in binary and 5*8 in octal,
    // which a leading zero selects. Characters after the digits are ignored. A negative number
    // wraps to 64 bits, 2.9 is cut to 2, and a value of another type or too large for the id gives
    // no id.
    const Case cases[] = {
        { json(40), 40 },
        { json("0x28"), 40 },
        { json("0X28"), 40 },
        { json("0b101000"), 40 },
        { json("050"), 40 },
        { json("40abc"), 40 },
        { json("0xFFFFFFFF"), 0xFFFFFFFFull },
        { json(-1), 0xFFFFFFFFFFFFFFFFull },
        { json(65537), 65537 },
        { json(2.9), 2 },
        { json(true), std::nullopt },
        { json(nullptr), std::nullopt },
        { json::array(), std::nullopt },
        { json(1e30), std::nullopt },
    };
    for (const Case & c : cases)
        EXPECT_EQ(AttributeHandlers::ReadId(c.value), c.id) << c.value;
    // Texts fail by exception and not by an empty result, so a caller has to handle both ways. No
    // digits, even after a valid prefix, is invalid_argument; more than 64 bits is out_of_range.
    EXPECT_THROW(AttributeHandlers::ReadId(json("zz")), std::invalid_argument);
    EXPECT_THROW(AttributeHandlers::ReadId(json("0b")), std::invalid_argument);
    EXPECT_THROW(AttributeHandlers::ReadId(json("0x1FFFFFFFFFFFFFFFF")), std::out_of_range);
}

} // namespace
