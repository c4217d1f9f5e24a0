#include "core/matter/StorageCodec.h"

#include <gtest/gtest.h>

using namespace matter::core;

TEST(StorageCodecParse, ReadsOnlyTheDefaultSectionAndTrimsKeysAndValues)
{
    const std::string text = "orphan=1\n"
                             "[Other]\n"
                             "other=2\n"
                             "  [ Default ]  \r\n"
                             "# comment=3\n"
                             "; comment=4\n"
                             "\n"
                             "  key one  =  YWJjZA==  \r\n"
                             "noequals\n"
                             "=novalue\n"
                             "[broken=5\n"
                             "dup=first\n"
                             "dup=second\n"
                             "padded=ab==cd=\n"
                             "[default]\n"
                             "lowercase=6\n";
    const StorageEntries entries = ParseChipIni(text);
    const StorageEntries expected = {
        { "key one", "YWJjZA==" }, { "[broken", "5" }, { "dup", "second" }, { "padded", "ab==cd=" }
    };
    EXPECT_EQ(entries, expected);
}

TEST(StorageCodecParse, EmptyAndHeaderlessTextsGiveNoEntries)
{
    EXPECT_TRUE(ParseChipIni("").empty());
    EXPECT_TRUE(ParseChipIni("a=1\nb=2").empty());
    EXPECT_EQ(ParseChipIni("[Default]\nlast=no-newline").at("last"), "no-newline");
}

TEST(StorageCodecSerialize, WritesHeaderSortedEntriesAndTrailingBlankLine)
{
    const StorageEntries entries = { { "b", "2" }, { "a", "1" } };
    EXPECT_EQ(SerializeChipIni(entries), "[Default]\na=1\nb=2\n\n");
    EXPECT_EQ(CanonicalForm(entries), "a=1\nb=2\n");
    EXPECT_EQ(CanonicalForm({}), "");
    EXPECT_EQ(ParseChipIni(SerializeChipIni(entries)), entries);
}

TEST(StorageCodecVolatile, ClassifiesSessionResumptionKeys)
{
    struct Case
    {
        const char * key;
        bool isVolatile;
    };
    const Case cases[] = {
        { "g/sri", true },       { "g/s/x", true },       { "f/1/s/abc", true },  { "f/aB/s/", true },
        { "f/1/sx", false },     { "f/zz/s/abc", false }, { "g/sr", false },      { "g/sri2", false },
        { "f//s/x", false },     { "f/1/r", false },      { "x/f/1/s/a", false }, { "g/s", false },
    };
    for (const auto & c : cases)
        EXPECT_EQ(IsVolatileStorageKey(c.key), c.isVolatile) << c.key;

    const StorageEntries mixed = { { "f/1/s/abc", "A" }, { "f/1/r", "B" }, { "g/sri", "C" }, { "g/sr", "D" } };
    const StorageEntries durable = { { "f/1/r", "B" }, { "g/sr", "D" } };
    EXPECT_EQ(WithoutVolatileEntries(mixed), durable);
}

TEST(StorageCodecSingleFabric, NeedsExactlyOneIndexWithBothCertificates)
{
    StorageEntries entries = { { "f/1/r", "x" }, { "f/1/n", "x" }, { "f/2/r", "x" } };
    EXPECT_EQ(SingleFabricIndex(entries), std::optional<std::string>("1"));
    entries["f/2/n"] = "x";
    EXPECT_EQ(SingleFabricIndex(entries), std::nullopt);

    EXPECT_EQ(SingleFabricIndex({}), std::nullopt);
    EXPECT_EQ(SingleFabricIndex({ { "f/1/n", "x" } }), std::nullopt);
    EXPECT_EQ(SingleFabricIndex({ { "f/g/r", "x" }, { "f/g/n", "x" } }), std::nullopt);
    // Indexes are compared as text: "a" and "A" are two fabrics.
    EXPECT_EQ(SingleFabricIndex({ { "f/a/r", "x" }, { "f/a/n", "x" }, { "f/A/r", "x" }, { "f/A/n", "x" } }), std::nullopt);
    EXPECT_EQ(SingleFabricIndex({ { "f/a/r", "x" }, { "f/a/n", "x" }, { "f/A/r", "x" } }), std::optional<std::string>("a"));
}

TEST(StorageCodecValidity, StorageKeys)
{
    struct Case
    {
        std::string key;
        bool valid;
    };
    const Case cases[] = {
        { "f/1/r", true },
        { "a#b;c[d", true },
        { std::string(128, 'k'), true },
        { "", false },
        { std::string(129, 'k'), false },
        { "a=b", false },
        { "#a", false },
        { ";a", false },
        { "[a", false },
        { "a b", false },
        { "a\tb", false },
        { "a\x7f", false },
        { "caf\xc3\xa9", false },
    };
    for (const auto & c : cases)
        EXPECT_EQ(IsValidStorageKey(c.key), c.valid) << c.key;
}

TEST(StorageCodecValidity, Base64Values)
{
    struct Case
    {
        const char * value;
        bool valid;
    };
    const Case cases[] = {
        { "", true },      { "QQ==", true },   { "QUI=", true },      { "QUJD", true },     { "ab+/", true },
        { "QQ=A", false }, { "Q===", false },  { "QQ", false },       { "QUJ", false },     { "QU=D", false },
        { "QU-_", false }, { "QU D", false },  { "====", false },     { "QUJDQQ==QQ==", false },
    };
    for (const auto & c : cases)
        EXPECT_EQ(IsValidBase64(c.value), c.valid) << c.value;
}

TEST(StorageCodecHex, FormatsAndParsesSixtyFourBitIds)
{
    EXPECT_EQ(FormatHex64(1), "0x0000000000000001");
    EXPECT_EQ(FormatHex64(0xFEDCBA9876543210ull), "0xFEDCBA9876543210");
    EXPECT_EQ(FormatHex64(0), "0x0000000000000000");

    EXPECT_EQ(ParseHex64("0x0000000000000001"), std::optional<uint64_t>(1));
    EXPECT_EQ(ParseHex64("0xFeDcBa9876543210"), std::optional<uint64_t>(0xFEDCBA9876543210ull));
    EXPECT_EQ(ParseHex64(FormatHex64(0xFFFFFFFFFFFFFFFFull)), std::optional<uint64_t>(0xFFFFFFFFFFFFFFFFull));
    for (const char * bad : { "0X0000000000000001", "0x000000000000001", "0x00000000000000001", "0000000000000001",
                              "0x000000000000000g", "", "0x", " 0x0000000000000001" })
        EXPECT_EQ(ParseHex64(bad), std::nullopt) << bad;
}
