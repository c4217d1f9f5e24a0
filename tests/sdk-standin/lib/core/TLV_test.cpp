/*
 * Tests the TLV writer and reader both apart and together. In the known-answer table, a row's
 * lambda is run by Encode and its bytes compared as hex, while FromHex and DumpBytes decode the
 * row's own hex into text, so a mistake shared by writer and reader cannot cancel out. The other
 * tests drive the two classes directly: a writer fills a local buffer, then a reader is set up
 * over the length written. The TLVType filled in when a container is started or entered has to be
 * handed back when that container is ended or left.
 */
#include <lib/core/TLV.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace chip;
using namespace chip::TLV;

namespace {

// Splits on whitespace and parses each token as base 16, so "01 a6 01" becomes the three bytes
// 0x01, 0xa6, 0x01. An empty string gives an empty vector. A token that does not start with a hex
// digit makes std::stoul throw, and one above ff keeps just its low eight bits.
std::vector<uint8_t> FromHex(const std::string & hex)
{
    std::vector<uint8_t> out;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

// The inverse of FromHex for text in lower case with single spaces. The table's hex is compared
// with this result as a string, so a row written with capitals or double spaces would fail even if
// its bytes were right.
std::string ToHex(const uint8_t * data, size_t len)
{
    std::string out;
    // Exactly large enough for a space, two digits and the terminator.
    char buf[4];
    for (size_t i = 0; i < len; ++i)
    {
        // The space goes before a byte rather than after it, and is left out for the first one, so
        // the result has no trailing space to upset a string comparison.
        snprintf(buf, sizeof buf, i ? " %02x" : "%02x", data[i]);
        out += buf;
    }
    return out;
}

// Returns the tag with its " = " so that Dump can put it straight in front of the value; an
// anonymous tag gives an empty string and the value stands alone. Context tag 1 gives "1 = ",
// common tag 1 gives "Matter::1 = ", and tag 1 of the test profile gives "65521::57069:1 = ".
std::string TagText(Tag tag)
{
    if (tag == AnonymousTag())
        return "";
    if (IsContextTag(tag))
        return std::to_string(TagNumFromTag(tag)) + " = ";
    // Has to come before the general form below, which would otherwise print common tags as vendor
    // and profile numbers.
    if (ProfileIdFromTag(tag) == kCommonProfileId)
        return "Matter::" + std::to_string(TagNumFromTag(tag)) + " = ";
    return std::to_string(VendorIdFromTag(tag)) + "::" + std::to_string(ProfileNumFromTag(tag)) + ":" +
        std::to_string(TagNumFromTag(tag)) + " = ";
}

// Renders every element of the current container in the notation of the
// Matter specification's TLV examples; returns the first reader error.
CHIP_ERROR Dump(TLVReader & reader, std::string & out)
{
    // Expects a reader standing before the first element of the level to render, and appends to
    // the text without clearing it. After an error the text holds what came before, including the
    // tag of the element that failed, so it is of use to callers on success alone.
    CHIP_ERROR err;
    bool first = true;
    // Next reports the end of a container and the end of the data through the same error code, so
    // the loop stops on any error and the return statement sorts out which kind it was.
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        if (!first)
            out += ", ";
        first = false;
        out += TagText(reader.GetTag());
        std::ostringstream text;
        switch (reader.GetType())
        {
        case kTLVType_SignedInteger: {
            int64_t v;
            ReturnErrorOnFailure(reader.Get(v));
            text << v;
            break;
        }
        case kTLVType_UnsignedInteger: {
            uint64_t v;
            ReturnErrorOnFailure(reader.Get(v));
            // The suffix keeps signed and unsigned integers apart in the text: "00 2a" renders as
            // 42 and "04 2a" as 42U. Without it a reader that mixed up the two types would still
            // pass.
            text << v << "U";
            break;
        }
        case kTLVType_Boolean: {
            bool v;
            ReturnErrorOnFailure(reader.Get(v));
            text << (v ? "true" : "false");
            break;
        }
        case kTLVType_FloatingPointNumber: {
            double v;
            ReturnErrorOnFailure(reader.Get(v));
            // A four-byte float has 0x0A in the type bits of its control byte. Nine significant
            // digits identify a float and seventeen a double, so 17.9f comes out as 17.8999996f
            // while the double 17.9 comes out as 17.899999999999999. The "f" suffix is added to
            // infinities too, hence "inff" in the table.
            text.precision(((reader.GetControlByte() & kTLVTypeMask) == 0x0A) ? 9 : 17);
            text << v << ((reader.GetControlByte() & kTLVTypeMask) == 0x0A ? "f" : "");
            break;
        }
        case kTLVType_UTF8String: {
            CharSpan v;
            ReturnErrorOnFailure(reader.Get(v));
            // The length is passed along because a string in TLV is not followed by a terminator.
            text << '"' << std::string(v.data(), v.size()) << '"';
            break;
        }
        case kTLVType_ByteString: {
            ByteSpan v;
            ReturnErrorOnFailure(reader.Get(v));
            // ToHex separates bytes with spaces, which the h'...' notation does not have; the five
            // bytes 0 to 4 become h'0001020304'.
            std::string hex = ToHex(v.data(), v.size());
            hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
            text << "h'" << hex << "'";
            break;
        }
        case kTLVType_Null:
            text << "null";
            break;
        // Takes any type not handled above for a container, and one that is neither structure nor
        // array for a list. A further scalar type would need its own case above.
        default: {
            // Saved before the container is entered, because walking its members changes the
            // reader's current element, and the closing bracket has to match the opening one.
            const TLVType type = reader.GetType();
            const char * open  = type == kTLVType_Structure ? "{" : type == kTLVType_Array ? "[" : "[[";
            const char * close = type == kTLVType_Structure ? "}" : type == kTLVType_Array ? "]" : "]]";
            TLVType outer;
            ReturnErrorOnFailure(reader.EnterContainer(outer));
            std::string inner;
            // The inner call consumes the members and turns their end into success. ExitContainer
            // then brings the reader back to this level; without it, the next turn of the loop
            // would still see the end of the inner container. The recursion goes as deep as the
            // input is nested.
            ReturnErrorOnFailure(Dump(reader, inner));
            ReturnErrorOnFailure(reader.ExitContainer(outer));
            text << open << inner << close;
            break;
        }
        }
        out += text.str();
    }
    // Running out of elements is the normal way to finish, at the top level and in a nested call
    // alike.
    return err == CHIP_ERROR_END_OF_TLV ? CHIP_NO_ERROR : err;
}

// Renders all top-level elements of a buffer, separated by commas. The reader works on the
// caller's bytes, which therefore must not change during the call.
CHIP_ERROR DumpBytes(const std::vector<uint8_t> & bytes, std::string & out)
{
    TLVReader reader;
    reader.Init(bytes.data(), bytes.size());
    return Dump(reader, out);
}

// Runs a row's lambda on a fresh writer and returns the bytes as hex. The checks are EXPECT rather
// than ASSERT because a fatal GoogleTest assertion needs a function returning void. After a
// failure the caller still gets the hex of what was written, so its own comparison usually fails
// as well.
std::string Encode(const std::function<CHIP_ERROR(TLVWriter &)> & write)
{
    uint8_t buf[128];
    TLVWriter writer;
    writer.Init(buf);
    EXPECT_EQ(write(writer), CHIP_NO_ERROR);
    EXPECT_EQ(writer.Finalize(), CHIP_NO_ERROR);
    return ToHex(buf, writer.GetLengthWritten());
}

// One row of the table: the encoding spelled as ToHex prints it, the text as Dump prints it, and
// the calls that produce the encoding. The lambda returns its first error for Encode to check.
struct KnownAnswer
{
    const char * hex;
    const char * notation;
    std::function<CHIP_ERROR(TLVWriter &)> write;
};

// Opens a container of whichever type is passed, not just a structure, lets the body write the
// members and closes it. If the body fails, the container is left open, so the Finalize in Encode
// has an error to report besides the body's own.
CHIP_ERROR Struct(TLVWriter & w, Tag tag, TLVType type, const std::function<CHIP_ERROR(TLVWriter &)> & body)
{
    TLVType outer;
    ReturnErrorOnFailure(w.StartContainer(tag, type, outer));
    ReturnErrorOnFailure(body(w));
    return w.EndContainer(outer);
}

// In the table these appear as the decimal 65521 and 57069, and in the bytes with the low byte
// first, as "f1 ff ed de".
constexpr uint16_t kVendor  = 0xFFF1;
constexpr uint16_t kProfile = 0xDEED;

// The encoding examples of the Matter core specification (appendix on TLV).
const std::vector<KnownAnswer> kKnownAnswers = {
    { "08", "false", [](TLVWriter & w) { return w.Put(AnonymousTag(), false); } },
    { "09", "true", [](TLVWriter & w) { return w.Put(AnonymousTag(), true); } },
    { "00 2a", "42", [](TLVWriter & w) { return w.Put(AnonymousTag(), int8_t{ 42 }); } },
    { "00 ef", "-17", [](TLVWriter & w) { return w.Put(AnonymousTag(), int64_t{ -17 }); } },
    { "04 2a", "42U", [](TLVWriter & w) { return w.Put(AnonymousTag(), uint64_t{ 42 }); } },
    { "01 a6 01", "422", [](TLVWriter & w) { return w.Put(AnonymousTag(), int32_t{ 422 }); } },
    { "02 f0 67 fd ff", "-170000", [](TLVWriter & w) { return w.Put(AnonymousTag(), int64_t{ -170000 }); } },
    { "03 00 90 2f 50 09 00 00 00", "40000000000", [](TLVWriter & w) { return w.Put(AnonymousTag(), int64_t{ 40000000000 }); } },
    { "0c 06 48 65 6c 6c 6f 21", "\"Hello!\"", [](TLVWriter & w) { return w.PutString(AnonymousTag(), "Hello!"); } },
    { "0c 07 54 73 63 68 c3 bc 73", "\"Tsch\xc3\xbcs\"", [](TLVWriter & w) { return w.PutString(AnonymousTag(), "Tsch\xc3\xbcs"); } },
    { "10 05 00 01 02 03 04", "h'0001020304'",
      [](TLVWriter & w) {
          // The array is gone once the lambda returns, and Encode reads the buffer after that, so
          // the row also needs Put to have taken the bytes over by then.
          const uint8_t bytes[] = { 0, 1, 2, 3, 4 };
          return w.Put(AnonymousTag(), ByteSpan(bytes));
      } },
    { "14", "null", [](TLVWriter & w) { return w.PutNull(AnonymousTag()); } },
    { "0a 00 00 00 00", "0f", [](TLVWriter & w) { return w.Put(AnonymousTag(), 0.0f); } },
    { "0a ab aa aa 3e", "0.333333343f", [](TLVWriter & w) { return w.Put(AnonymousTag(), 1.0f / 3.0f); } },
    { "0a 33 33 8f 41", "17.8999996f", [](TLVWriter & w) { return w.Put(AnonymousTag(), 17.9f); } },
    { "0a 00 00 80 7f", "inff", [](TLVWriter & w) { return w.Put(AnonymousTag(), std::numeric_limits<float>::infinity()); } },
    { "0a 00 00 80 ff", "-inff", [](TLVWriter & w) { return w.Put(AnonymousTag(), -std::numeric_limits<float>::infinity()); } },
    { "0b 00 00 00 00 00 00 00 00", "0", [](TLVWriter & w) { return w.Put(AnonymousTag(), 0.0); } },
    { "0b 55 55 55 55 55 55 d5 3f", "0.33333333333333331", [](TLVWriter & w) { return w.Put(AnonymousTag(), 1.0 / 3.0); } },
    { "0b 66 66 66 66 66 e6 31 40", "17.899999999999999", [](TLVWriter & w) { return w.Put(AnonymousTag(), 17.9); } },
    { "0b 00 00 00 00 00 00 f0 7f", "inf", [](TLVWriter & w) { return w.Put(AnonymousTag(), std::numeric_limits<double>::infinity()); } },
    { "0b 00 00 00 00 00 00 f0 ff", "-inf", [](TLVWriter & w) { return w.Put(AnonymousTag(), -std::numeric_limits<double>::infinity()); } },
    { "15 18", "{}", [](TLVWriter & w) { return Struct(w, AnonymousTag(), kTLVType_Structure, [](TLVWriter &) { return CHIP_NO_ERROR; }); } },
    { "16 18", "[]", [](TLVWriter & w) { return Struct(w, AnonymousTag(), kTLVType_Array, [](TLVWriter &) { return CHIP_NO_ERROR; }); } },
    { "17 18", "[[]]", [](TLVWriter & w) { return Struct(w, AnonymousTag(), kTLVType_List, [](TLVWriter &) { return CHIP_NO_ERROR; }); } },
    { "15 20 00 2a 20 01 ef 18", "{0 = 42, 1 = -17}",
      [](TLVWriter & w) {
          // Members of a structure carry tags: "20 00 2a" is a control byte with a context tag,
          // tag number 0 and the value 42. The lone 18 at the end closes the structure.
          return Struct(w, AnonymousTag(), kTLVType_Structure, [](TLVWriter & s) {
              ReturnErrorOnFailure(s.Put(ContextTag(0), int8_t{ 42 }));
              return s.Put(ContextTag(1), int8_t{ -17 });
          });
      } },
    { "16 00 00 00 01 00 02 00 03 00 04 18", "[0, 1, 2, 3, 4]",
      [](TLVWriter & w) {
          return Struct(w, AnonymousTag(), kTLVType_Array, [](TLVWriter & a) {
              // The loop variable is an int8_t, so each member takes a control byte and one value
              // byte. Five members with the opening and closing bytes make the twelve bytes of the
              // row.
              for (int8_t i = 0; i < 5; ++i)
                  ReturnErrorOnFailure(a.Put(AnonymousTag(), i));
              return CHIP_NO_ERROR;
          });
      } },
    { "17 00 01 20 00 2a 00 02 00 03 20 00 ef 18", "[[1, 0 = 42, 2, 3, 0 = -17]]",
      [](TLVWriter & w) {
          // A list may mix anonymous and tagged members and use a tag twice; the second value
          // under tag 0 must neither replace the first nor change the order.
          return Struct(w, AnonymousTag(), kTLVType_List, [](TLVWriter & l) {
              ReturnErrorOnFailure(l.Put(AnonymousTag(), int8_t{ 1 }));
              ReturnErrorOnFailure(l.Put(ContextTag(0), int8_t{ 42 }));
              ReturnErrorOnFailure(l.Put(AnonymousTag(), int8_t{ 2 }));
              ReturnErrorOnFailure(l.Put(AnonymousTag(), int8_t{ 3 }));
              return l.Put(ContextTag(0), int8_t{ -17 });
          });
      } },
    { "16 00 2a 02 f0 67 fd ff 15 18 0a 33 33 8f 41 0c 06 48 65 6c 6c 6f 21 18",
      "[42, -170000, {}, 17.8999996f, \"Hello!\"]",
      [](TLVWriter & w) {
          return Struct(w, AnonymousTag(), kTLVType_Array, [](TLVWriter & a) {
              ReturnErrorOnFailure(a.Put(AnonymousTag(), int8_t{ 42 }));
              // -170000 lies below the 16-bit minimum of -32768, so it takes four value bytes, low
              // byte first: "f0 67 fd ff".
              ReturnErrorOnFailure(a.Put(AnonymousTag(), int32_t{ -170000 }));
              ReturnErrorOnFailure(Struct(a, AnonymousTag(), kTLVType_Structure, [](TLVWriter &) { return CHIP_NO_ERROR; }));
              ReturnErrorOnFailure(a.Put(AnonymousTag(), 17.9f));
              return a.PutString(AnonymousTag(), "Hello!");
          });
      } },
    { "44 01 00 2a", "Matter::1 = 42U", [](TLVWriter & w) { return w.Put(CommonTag(1), uint8_t{ 42 }); } },
    { "64 a0 86 01 00 2a", "Matter::100000 = 42U", [](TLVWriter & w) { return w.Put(CommonTag(100000), uint8_t{ 42 }); } },
    { "c4 f1 ff ed de 01 00 2a", "65521::57069:1 = 42U",
      [](TLVWriter & w) { return w.Put(ProfileTag(kVendor, kProfile, 1), uint8_t{ 42 }); } },
    { "e4 f1 ff ed de ed fe 55 aa 2a", "65521::57069:2857762541 = 42U",
      [](TLVWriter & w) { return w.Put(ProfileTag(kVendor, kProfile, 0xAA55FEED), uint8_t{ 42 }); } },
    { "d5 f1 ff ed de 01 00 c4 f1 ff ed de 55 aa 2a 18", "65521::57069:1 = {65521::57069:43605 = 42U}",
      [](TLVWriter & w) {
          // Tag number 0xAA55 fits two bytes, so the member's control byte is c4, whereas the row
          // above with 0xAA55FEED needs a four-byte number and e4. The vendor and profile are
          // written out again for the member although its container has the same ones.
          return Struct(w, ProfileTag(kVendor, kProfile, 1), kTLVType_Structure,
                        [](TLVWriter & s) { return s.Put(ProfileTag(kVendor, kProfile, 0xAA55), uint8_t{ 42 }); });
      } },
};

// Checks the two directions apart for each row. The trace names the row by its hex, and as the
// checks do not abort, one bad row does not hide those after it.
TEST(TLV, KnownAnswersEncodeAndDecode)
{
    for (const auto & ka : kKnownAnswers)
    {
        SCOPED_TRACE(ka.hex);
        EXPECT_EQ(Encode(ka.write), ka.hex);
        // Must be new for each row, since Dump appends.
        std::string notation;
        EXPECT_EQ(DumpBytes(FromHex(ka.hex), notation), CHIP_NO_ERROR);
        EXPECT_EQ(notation, ka.notation);
    }
}

// Writes the values on both sides of each width limit into one array and reads them back in order.
// At the smallest widths this takes 99 of the 256 bytes: 59 for the signed values, 38 for the
// unsigned ones and 2 for the array itself.
TEST(TLV, IntegersRoundTripAtEveryWidthBoundary)
{
    // The cast comes before the addition where the sum would overflow an int: INT32_MAX + 1 has to
    // be computed in 64 bits, while INT8_MAX + 1 and INT16_MAX + 1 fit an int.
    const std::vector<int64_t> signedValues = { INT8_MIN, INT8_MAX, INT8_MAX + 1, INT16_MIN, INT16_MAX, INT16_MAX + 1,
                                                INT32_MIN, INT32_MAX, int64_t{ INT32_MAX } + 1, INT64_MIN, INT64_MAX, 0, -1 };
    // Without the cast, UINT32_MAX + 1 would wrap to 0 and the smallest value that needs eight
    // bytes would go untested.
    const std::vector<uint64_t> unsignedValues = { 0, UINT8_MAX, UINT8_MAX + 1, UINT16_MAX, UINT16_MAX + 1,
                                                   UINT32_MAX, uint64_t{ UINT32_MAX } + 1, UINT64_MAX };
    uint8_t buf[256];
    TLVWriter writer;
    writer.Init(buf);
    TLVType outer;
    ASSERT_EQ(writer.StartContainer(AnonymousTag(), kTLVType_Array, outer), CHIP_NO_ERROR);
    for (int64_t v : signedValues)
        ASSERT_EQ(writer.Put(AnonymousTag(), v), CHIP_NO_ERROR);
    for (uint64_t v : unsignedValues)
        ASSERT_EQ(writer.Put(AnonymousTag(), v), CHIP_NO_ERROR);
    ASSERT_EQ(writer.EndContainer(outer), CHIP_NO_ERROR);
    ASSERT_EQ(writer.Finalize(), CHIP_NO_ERROR);

    TLVReader reader;
    reader.Init(buf, writer.GetLengthWritten());
    // After Init the reader stands before the first element, so a Next is needed to reach the
    // array before it can be entered.
    ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
    ASSERT_EQ(reader.EnterContainer(outer), CHIP_NO_ERROR);
    for (int64_t expected : signedValues)
    {
        int64_t v = 0;
        ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
        EXPECT_EQ(reader.GetType(), kTLVType_SignedInteger);
        EXPECT_EQ(reader.Get(v), CHIP_NO_ERROR);
        EXPECT_EQ(v, expected);
    }
    for (uint64_t expected : unsignedValues)
    {
        uint64_t v = 0;
        ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
        EXPECT_EQ(reader.GetType(), kTLVType_UnsignedInteger);
        EXPECT_EQ(reader.Get(v), CHIP_NO_ERROR);
        EXPECT_EQ(v, expected);
    }
    // The first end is that of the array and the last that of the data. Between them,
    // ExitContainer must succeed even though the members have been read to the end.
    EXPECT_EQ(reader.Next(), CHIP_ERROR_END_OF_TLV);
    EXPECT_EQ(reader.ExitContainer(outer), CHIP_NO_ERROR);
    EXPECT_EQ(reader.Next(), CHIP_ERROR_END_OF_TLV);
}

// The third argument of Put decides whether an integer keeps the width of its C++ type. With true,
// a uint32_t 1 takes four value bytes; with false, even a uint64_t 1 shrinks to a single one.
TEST(TLV, PreserveSizeKeepsTheWidthOfTheType)
{
    EXPECT_EQ(Encode([](TLVWriter & w) { return w.Put(AnonymousTag(), uint32_t{ 1 }, true); }), "06 01 00 00 00");
    EXPECT_EQ(Encode([](TLVWriter & w) { return w.Put(AnonymousTag(), int16_t{ -1 }, true); }), "01 ff ff");
    EXPECT_EQ(Encode([](TLVWriter & w) { return w.Put(AnonymousTag(), uint64_t{ 1 }, false); }), "04 01");
}

// Covers the empty string and the lengths around the limits of the length field: 255 is the last
// that fits one byte, 256 needs two and 65536 needs four.
TEST(TLV, StringsUseTheLengthFieldTheirSizeNeeds)
{
    for (size_t len : { size_t{ 0 }, size_t{ 255 }, size_t{ 256 }, size_t{ 65536 } })
    {
        SCOPED_TRACE(len);
        const std::string text(len, 'x');
        const std::vector<uint8_t> bytes(len, 0xA5);
        // Holds two elements of the given length. Each adds at most one control byte and four
        // length bytes, so 10 of the 32 extra bytes are the most that can be used.
        std::vector<uint8_t> buf(2 * len + 32);
        TLVWriter writer;
        writer.Init(buf.data(), buf.size());
        ASSERT_EQ(writer.PutString(AnonymousTag(), text.c_str()), CHIP_NO_ERROR);
        ASSERT_EQ(writer.Put(AnonymousTag(), ByteSpan(bytes.data(), bytes.size())), CHIP_NO_ERROR);
        // Works out the expected size independently of the writer. The tags are anonymous and take
        // no bytes, so a length of 256 gives 2 * (1 + 2 + 256) = 518 bytes for both elements.
        const uint8_t lengthBytes = len > 0xFFFF ? 4 : len > 0xFF ? 2 : 1;
        EXPECT_EQ(writer.GetLengthWritten(), 2 * (1 + lengthBytes + len));

        TLVReader reader;
        reader.Init(buf.data(), writer.GetLengthWritten());
        ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
        CharSpan readText;
        ASSERT_EQ(reader.Get(readText), CHIP_NO_ERROR);
        EXPECT_EQ(std::string(readText.data(), readText.size()), text);
        ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
        ByteSpan readBytes;
        ASSERT_EQ(reader.Get(readBytes), CHIP_NO_ERROR);
        EXPECT_TRUE(readBytes.data_equal(ByteSpan(bytes.data(), bytes.size())));
        // GetLength still describes the current element after its value has been fetched.
        EXPECT_EQ(reader.GetLength(), len);
        EXPECT_EQ(reader.Next(), CHIP_ERROR_END_OF_TLV);
    }
}

// A writer whose ImplicitProfileId equals the tag's profile leaves vendor and profile out of the
// encoding. Only a reader given the same profile can rebuild the full tag; one without it must
// report an error rather than return a partial tag.
TEST(TLV, ImplicitProfileTagsNeedTheReadersProfile)
{
    // Vendor in the upper half, profile in the lower: 0xFFF1DEED. The vendor is widened first
    // because a uint16_t is promoted to int, where shifting 0xFFF1 by 16 would not fit.
    const uint32_t profile = (uint32_t{ kVendor } << 16) | kProfile;
    uint8_t buf[16];
    TLVWriter writer;
    writer.Init(buf);
    writer.ImplicitProfileId = profile;
    ASSERT_EQ(writer.Put(ProfileTag(profile, 1), uint8_t{ 42 }), CHIP_NO_ERROR);
    EXPECT_EQ(ToHex(buf, writer.GetLengthWritten()), "84 01 00 2a");

    TLVReader reader;
    reader.Init(buf, writer.GetLengthWritten());
    EXPECT_EQ(reader.Next(), CHIP_ERROR_UNKNOWN_IMPLICIT_TLV_TAG);
    // Starts again from the first byte after the failed read. The profile has to be set before
    // Next, which is where the tag is decoded.
    reader.Init(buf, writer.GetLengthWritten());
    reader.ImplicitProfileId = profile;
    ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
    EXPECT_EQ(reader.GetTag(), ProfileTag(kVendor, kProfile, 1));
}

// Reads one element of `hex` and asks it for a T.
template <typename T>
CHIP_ERROR GetAs(const char * hex)
{
    // Must outlive the reader, which works on these bytes. Just the error is returned, because for
    // a span type the value would point into this vector and dangle after the return. An error
    // from Next is returned as well, so a row expecting success also checks that its element
    // parses.
    const auto bytes = FromHex(hex);
    TLVReader reader;
    reader.Init(bytes.data(), bytes.size());
    ReturnErrorOnFailure(reader.Next());
    T v{};
    return reader.Get(v);
}

// A wrong type and a value out of range are different errors. What counts for the range is the
// value, not the width it was written in: 1 stored in eight bytes can be read as uint8_t, 256
// stored in two cannot. A double can be read as float only if nothing is lost, so 1.0 passes and
// 17.9 does not.
TEST(TLV, TypedGetChecksTypeAndRange)
{
    struct Case
    {
        const char * what;
        CHIP_ERROR actual;
        CHIP_ERROR expected;
    };
    // The reads happen while this table is being built; the loop below just compares. Multi-byte
    // values have their low byte first, so "05 00 01" is 256 and "01 7f ff" is -129. In the text
    // rows, c3 lacks its continuation byte, "c0 af" spells a slash in two bytes instead of one,
    // and "ed a0 80" encodes the surrogate U+D800.
    const Case cases[] = {
        { "uint 255 as uint8", GetAs<uint8_t>("04 ff"), CHIP_NO_ERROR },
        { "uint 256 as uint8", GetAs<uint8_t>("05 00 01"), CHIP_ERROR_INVALID_INTEGER_VALUE },
        { "uint 65536 as uint16", GetAs<uint16_t>("06 00 00 01 00"), CHIP_ERROR_INVALID_INTEGER_VALUE },
        { "uint 2^32 as uint32", GetAs<uint32_t>("07 00 00 00 00 01 00 00 00"), CHIP_ERROR_INVALID_INTEGER_VALUE },
        { "uint 1 in 8 bytes as uint8", GetAs<uint8_t>("07 01 00 00 00 00 00 00 00"), CHIP_NO_ERROR },
        { "int 128 as int8", GetAs<int8_t>("01 80 00"), CHIP_ERROR_INVALID_INTEGER_VALUE },
        { "int -129 as int8", GetAs<int8_t>("01 7f ff"), CHIP_ERROR_INVALID_INTEGER_VALUE },
        { "int -32768 as int16", GetAs<int16_t>("01 00 80"), CHIP_NO_ERROR },
        { "int -2^31-1 as int32", GetAs<int32_t>("03 ff ff ff 7f ff ff ff ff"), CHIP_ERROR_INVALID_INTEGER_VALUE },
        { "signed as unsigned", GetAs<uint8_t>("00 01"), CHIP_ERROR_WRONG_TLV_TYPE },
        { "unsigned as signed", GetAs<int64_t>("04 01"), CHIP_ERROR_WRONG_TLV_TYPE },
        { "uint8 as bool", GetAs<bool>("04 01"), CHIP_ERROR_WRONG_TLV_TYPE },
        { "bool as uint8", GetAs<uint8_t>("09"), CHIP_ERROR_WRONG_TLV_TYPE },
        { "null as uint8", GetAs<uint8_t>("14"), CHIP_ERROR_WRONG_TLV_TYPE },
        { "float as double", GetAs<double>("0a 33 33 8f 41"), CHIP_NO_ERROR },
        { "exact double as float", GetAs<float>("0b 00 00 00 00 00 00 f0 3f"), CHIP_NO_ERROR },
        { "inexact double as float", GetAs<float>("0b 66 66 66 66 66 e6 31 40"), CHIP_ERROR_WRONG_TLV_TYPE },
        { "int as float", GetAs<float>("00 01"), CHIP_ERROR_WRONG_TLV_TYPE },
        { "UTF-8 string as bytes", GetAs<ByteSpan>("0c 01 41"), CHIP_ERROR_WRONG_TLV_TYPE },
        { "octet string as text", GetAs<CharSpan>("10 01 41"), CHIP_ERROR_WRONG_TLV_TYPE },
        { "invalid UTF-8 as text", GetAs<CharSpan>("0c 02 c3 28"), CHIP_ERROR_INVALID_TLV_CHAR_STRING },
        { "overlong UTF-8 as text", GetAs<CharSpan>("0c 02 c0 af"), CHIP_ERROR_INVALID_TLV_CHAR_STRING },
        { "UTF-16 surrogate as text", GetAs<CharSpan>("0c 03 ed a0 80"), CHIP_ERROR_INVALID_TLV_CHAR_STRING },
        { "structure as uint8", GetAs<uint8_t>("15 18"), CHIP_ERROR_WRONG_TLV_TYPE },
    };
    for (const auto & c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what << ": " << ErrorStr(c.actual);
}

TEST(TLV, EnumsAreReadAndWrittenThroughTheirUnderlyingType)
{
    enum class Role : uint8_t
    {
        kRouter = 5,
    };
    uint8_t buf[8];
    TLVWriter writer;
    writer.Init(buf);
    ASSERT_EQ(writer.Put(AnonymousTag(), Role::kRouter), CHIP_NO_ERROR);
    TLVReader reader;
    reader.Init(buf, writer.GetLengthWritten());
    ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
    // Starts as 0, which is not kRouter, so a Get that reported success without storing anything
    // would be caught by the last check.
    Role role{};
    EXPECT_EQ(reader.Get(role), CHIP_NO_ERROR);
    EXPECT_EQ(role, Role::kRouter);
}

// Goes through DumpBytes because it enters every container, so faults in nested elements are
// reached as well as those at the top.
TEST(TLV, MalformedInputIsRejected)
{
    struct Case
    {
        const char * what;
        const char * hex;
        CHIP_ERROR expected;
    };
    // In "01 a6" the control byte promises two value bytes and one is there. In "16 16 18" the
    // single end marker closes the inner array and leaves the outer one open. The row with the
    // 8-byte length matters because adding such a length to a position would wrap around, so it
    // has to be compared with the bytes that are left.
    const Case cases[] = {
        { "reserved element type", "19", CHIP_ERROR_INVALID_TLV_ELEMENT },
        { "reserved element type in a container", "16 1f 18", CHIP_ERROR_INVALID_TLV_ELEMENT },
        { "truncated integer", "01 a6", CHIP_ERROR_TLV_UNDERRUN },
        { "truncated double", "0b 00 00 00", CHIP_ERROR_TLV_UNDERRUN },
        { "truncated tag", "c4 f1 ff", CHIP_ERROR_TLV_UNDERRUN },
        { "string longer than the data", "0c 06 48 65", CHIP_ERROR_TLV_UNDERRUN },
        { "8-byte length beyond the data", "13 ff ff ff ff ff ff ff ff 00", CHIP_ERROR_TLV_UNDERRUN },
        { "truncated length field", "0d 01", CHIP_ERROR_TLV_UNDERRUN },
        { "container without its end", "15 20 00 2a", CHIP_ERROR_TLV_UNDERRUN },
        { "nested container without its end", "16 16 18", CHIP_ERROR_TLV_UNDERRUN },
        { "end of container outside any", "18", CHIP_ERROR_INVALID_TLV_ELEMENT },
        { "end of container with a tag", "15 38 01", CHIP_ERROR_INVALID_TLV_TAG },
        { "context tag outside a container", "24 01 2a", CHIP_ERROR_INVALID_TLV_TAG },
        { "anonymous member of a structure", "15 04 2a 18", CHIP_ERROR_INVALID_TLV_TAG },
        { "tagged member of an array", "16 24 01 2a 18", CHIP_ERROR_INVALID_TLV_TAG },
        { "implicit tag without a profile", "84 01 00 2a", CHIP_ERROR_UNKNOWN_IMPLICIT_TLV_TAG },
    };
    for (const auto & c : cases)
    {
        std::string ignored;
        const CHIP_ERROR err = DumpBytes(FromHex(c.hex), ignored);
        EXPECT_EQ(err, c.expected) << c.what << ": " << ErrorStr(err);
    }
}

TEST(TLV, SkippingMalformedContainersFailsWithoutEnteringThem)
{
    // Skipping walks the nesting itself; a deep unterminated nest must neither
    // overflow the stack nor read past the data.
    std::vector<uint8_t> deep(200000, 0x16);
    TLVReader reader;
    reader.Init(deep.data(), deep.size());
    // Lands on the outermost array without looking inside. The following Next has to skip that
    // array to find its successor, and meets 199999 further openings without a single end.
    ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
    EXPECT_EQ(reader.Next(), CHIP_ERROR_TLV_UNDERRUN);
    EXPECT_EQ(reader.Next(), CHIP_ERROR_TLV_UNDERRUN) << "the error sticks, the reader does not move on";

    // The string claims nine bytes but two are left, 41 and 18. That 18 belongs to the string's
    // data, so taking it for the end of the array would be wrong. Init also gives the reader a
    // fresh start after the error above.
    const auto truncatedString = FromHex("16 0c 09 41 18");
    reader.Init(truncatedString.data(), truncatedString.size());
    ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
    TLVType outer;
    ASSERT_EQ(reader.EnterContainer(outer), CHIP_NO_ERROR);
    // No member has been read at this point, so ExitContainer has to walk over the string itself
    // and is the call that finds the fault.
    EXPECT_EQ(reader.ExitContainer(outer), CHIP_ERROR_TLV_UNDERRUN);
}

// Follows one reader through skipping, counting, failed matches and early exits, each step
// depending on where the one before left it. In the bytes, "36 01" to the first 18 is the array,
// "2c 02 01 78" the string, "35 03 29 04 18" the inner structure, the next 18 closes the outer one
// and "04 07" follows it.
TEST(TLV, ReaderNavigatesContainers)
{
    // {1 = [1, 2, 3], 2 = "x", 3 = {4 = true}} followed by a top-level 7U.
    const auto bytes = FromHex("15 36 01 00 01 00 02 00 03 18 2c 02 01 78 35 03 29 04 18 18 04 07");
    TLVReader reader;
    reader.Init(bytes.data(), bytes.size());
    ASSERT_EQ(reader.Next(kTLVType_Structure, AnonymousTag()), CHIP_NO_ERROR);
    TLVType outer;
    ASSERT_EQ(reader.EnterContainer(outer), CHIP_NO_ERROR);
    // EnterContainer reports the type of the surrounding container, which is unspecified at the
    // top level; further down, entering the inner structure reports kTLVType_Structure.
    EXPECT_EQ(outer, kTLVType_NotSpecified);

    size_t count = 0;
    // Counts direct members, so the three numbers in the array do not add to the result. The
    // reader itself must not move, since the next step still expects to find the array first.
    ASSERT_EQ(reader.CountRemainingInContainer(&count), CHIP_NO_ERROR);
    EXPECT_EQ(count, 3u);

    // A mismatch still moves the reader: it now stands on the array, and the next call goes on
    // from there to the string.
    EXPECT_EQ(reader.Next(ContextTag(2)), CHIP_ERROR_UNEXPECTED_TLV_ELEMENT);
    EXPECT_EQ(reader.GetType(), kTLVType_Array);
    ASSERT_EQ(reader.Next(kTLVType_UTF8String, ContextTag(2)), CHIP_NO_ERROR) << "the unentered array is skipped";
    // "x" needs two bytes with its terminator. The failed attempt leaves the string current, so
    // the larger buffer can be tried without going back.
    char small[1];
    EXPECT_EQ(reader.GetString(small, sizeof small), CHIP_ERROR_BUFFER_TOO_SMALL);
    char text[2];
    ASSERT_EQ(reader.GetString(text, sizeof text), CHIP_NO_ERROR);
    EXPECT_STREQ(text, "x");

    ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
    TLVType inner;
    ASSERT_EQ(reader.EnterContainer(inner), CHIP_NO_ERROR);
    EXPECT_EQ(inner, kTLVType_Structure);
    // Leave the inner structure without reading it, then the outer one.
    ASSERT_EQ(reader.ExitContainer(inner), CHIP_NO_ERROR);
    // The inner structure was the last member. Asking again must give the same answer and must not
    // run on into the 7 that lies behind the outer structure.
    EXPECT_EQ(reader.Next(), CHIP_ERROR_END_OF_TLV);
    EXPECT_EQ(reader.Next(), CHIP_ERROR_END_OF_TLV);
    ASSERT_EQ(reader.ExitContainer(outer), CHIP_NO_ERROR);

    ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
    uint8_t seven = 0;
    EXPECT_EQ(reader.Get(seven), CHIP_NO_ERROR);
    EXPECT_EQ(seven, 7);
    EXPECT_EQ(reader.Next(), CHIP_ERROR_END_OF_TLV);
    // At the end of the data there is no current container that could be entered.
    EXPECT_EQ(reader.EnterContainer(outer), CHIP_ERROR_INCORRECT_STATE);
}

// Uses a four-byte buffer so that one element more or less decides whether the end marker still
// fits. The calls that fail must leave the writer usable, because the same writer goes on to
// produce the final bytes.
TEST(TLV, WriterRejectsMisplacedTagsAndKeepsRoomForEndMarkers)
{
    uint8_t buf[4];
    TLVWriter writer;
    writer.Init(buf);
    EXPECT_EQ(writer.Put(ContextTag(1), uint8_t{ 1 }), CHIP_ERROR_INVALID_TLV_TAG);

    TLVType outer;
    ASSERT_EQ(writer.StartContainer(AnonymousTag(), kTLVType_Structure, outer), CHIP_NO_ERROR);
    EXPECT_EQ(writer.Put(AnonymousTag(), uint8_t{ 1 }), CHIP_ERROR_INVALID_TLV_TAG);
    // 1 byte written, 1 reserved for the end marker: a 3-byte element does not fit.
    EXPECT_EQ(writer.Put(ContextTag(1), uint16_t{ 0x1234 }), CHIP_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(writer.GetLengthWritten(), 1u) << "a failed Put writes nothing";
    // An open container makes Finalize fail, yet the writer can still be used afterwards to add a
    // member and close it.
    EXPECT_EQ(writer.Finalize(), CHIP_ERROR_TLV_CONTAINER_OPEN);
    // A boolean has its value in the control byte, so with its context tag it takes two bytes.
    // These fill the buffer exactly: 15, then 29 01, then the end marker 18.
    ASSERT_EQ(writer.Put(ContextTag(1), true), CHIP_NO_ERROR);
    ASSERT_EQ(writer.EndContainer(outer), CHIP_NO_ERROR);
    ASSERT_EQ(writer.Finalize(), CHIP_NO_ERROR);
    EXPECT_EQ(ToHex(buf, writer.GetLengthWritten()), "15 29 01 18");

    TLVWriter arrayWriter;
    uint8_t arrayBuf[8];
    arrayWriter.Init(arrayBuf);
    ASSERT_EQ(arrayWriter.StartContainer(AnonymousTag(), kTLVType_Array, outer), CHIP_NO_ERROR);
    // Array members have to be anonymous; a common-profile tag is refused here although a fully
    // qualified tag is accepted in a structure.
    EXPECT_EQ(arrayWriter.Put(CommonTag(1), uint8_t{ 1 }), CHIP_ERROR_INVALID_TLV_TAG);
}

// The reader stands on the structure without having entered it, and a single CopyElement call has
// to bring over the nested array and the string too.
TEST(TLV, CopyElementCopiesContainersWhole)
{
    const auto source = FromHex("15 36 01 00 01 00 02 18 2c 02 01 78 18");
    TLVReader reader;
    reader.Init(source.data(), source.size());
    ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);

    uint8_t buf[32];
    TLVWriter writer;
    writer.Init(buf);
    TLVType outer;
    ASSERT_EQ(writer.StartContainer(AnonymousTag(), kTLVType_List, outer), CHIP_NO_ERROR);
    // The anonymous tag of the source is replaced by context tag 9, while the members keep their
    // own tags.
    ASSERT_EQ(writer.CopyElement(ContextTag(9), reader), CHIP_NO_ERROR);
    ASSERT_EQ(writer.EndContainer(outer), CHIP_NO_ERROR);

    std::string notation;
    ASSERT_EQ(DumpBytes(std::vector<uint8_t>(buf, buf + writer.GetLengthWritten()), notation), CHIP_NO_ERROR);
    EXPECT_EQ(notation, "[[9 = {1 = [1, 2], 2 = \"x\"}]]");

    uint8_t tiny[4];
    // Reuses the writer on a buffer too small for the 13 source bytes. The reader gets no new Init
    // or Next, so this copy relies on it still standing on the structure after the first one. A
    // copy that does not fit must leave nothing half written behind.
    writer.Init(tiny);
    EXPECT_EQ(writer.CopyElement(reader), CHIP_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(writer.GetLengthWritten(), 0u);
}

} // namespace
