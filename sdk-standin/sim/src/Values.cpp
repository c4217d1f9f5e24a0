/*
 * Converts typed values between JSON and TLV and checks received TLV against a type, with TypeRef
 * as the shared description that steers all three jobs. JsonToTlv drives EncodeJson, which
 * recurses through lists and structs and leaves a readable reason in error when a value does not
 * match. TlvBytesToJson and FieldsToJson position a reader and let TlvToJson do the walk, using
 * the type only to name fields. CheckValue makes the same descent over TLV but answers with an
 * interaction model status. Encoding rejects what the type does not know, while both reading
 * directions tolerate unknown fields.
 */
#include <sim/Values.h>

#include <app/data-model/EncodeToBytes.h>

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace chip {
namespace sim {
namespace {

using Protocols::InteractionModel::Status;
using json = nlohmann::json;

// Gives -1 for a character that is no hex digit, which ParseHex relies on to reject bad text.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Drops colons and spaces wherever they stand, then pairs up what is left, so "AA:bb 01" gives
// three bytes and "a:b" gives the single byte 0xab. Empty text succeeds with no bytes.
bool ParseHex(const std::string & text, Bytes & out)
{
    std::string digits;
    for (char c : text)
        if (c != ':' && c != ' ')
            digits += c;
    // An odd count fails before out is touched; a bad digit found later leaves the bytes decoded
    // so far in out, so callers must ignore out on false.
    if (digits.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
    {
        int high = HexDigit(digits[i]);
        int low  = HexDigit(digits[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The first digit of a pair is the high half: "af" gives 10 * 16 + 15 = 175.
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// Writes value as the integer type T after checking that it fits. A JSON number with a fraction
// part, even 1.0, is stored as floating point and so is refused as not an integer.
template <class T>
CHIP_ERROR PutInteger(TLV::TLVWriter & writer, TLV::Tag tag, const json & value, std::string & error)
{
    if (!value.is_number_integer())
    {
        error = "expected an integer, got " + value.dump();
        return CHIP_ERROR_INVALID_ARGUMENT;
    }
    if constexpr (std::is_signed_v<T>)
    {
        int64_t v = value.get<int64_t>();
        // Compares in 64 bits before the cast narrows: for int8_t, 300 is refused here, where the
        // cast alone would have turned it into 44.
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        {
            error = "integer out of range: " + value.dump();
            return CHIP_ERROR_INVALID_ARGUMENT;
        }
        return writer.Put(tag, static_cast<T>(v));
    }
    else
    {
        // The library may hold a non-negative number as signed or unsigned, so both forms are let
        // through. The unsigned test has to come first: a number such as 2^63 would look negative
        // once read as int64_t.
        if (value.is_number_unsigned() || value.get<int64_t>() >= 0)
        {
            uint64_t v = value.get<uint64_t>();
            if (v > std::numeric_limits<T>::max())
            {
                error = "integer out of range: " + value.dump();
                return CHIP_ERROR_INVALID_ARGUMENT;
            }
            return writer.Put(tag, static_cast<T>(v));
        }
        error = "expected an unsigned integer, got " + value.dump();
        return CHIP_ERROR_INVALID_ARGUMENT;
    }
}

// Takes the control byte of an element and masks off the tag form bits, leaving the element type.
// Strings differ only in the width of their length field, so those variants share one name, and
// the two booleans share one because TLV keeps the value in the type itself.
const char * ElementTypeName(uint8_t control)
{
    switch (static_cast<TLV::TLVElementType>(control & TLV::kTLVTypeMask))
    {
    case TLV::TLVElementType::Int8: return "int8";
    case TLV::TLVElementType::Int16: return "int16";
    case TLV::TLVElementType::Int32: return "int32";
    case TLV::TLVElementType::Int64: return "int64";
    case TLV::TLVElementType::UInt8: return "uint8";
    case TLV::TLVElementType::UInt16: return "uint16";
    case TLV::TLVElementType::UInt32: return "uint32";
    case TLV::TLVElementType::UInt64: return "uint64";
    case TLV::TLVElementType::BooleanFalse:
    case TLV::TLVElementType::BooleanTrue: return "bool";
    case TLV::TLVElementType::FloatingPointNumber32: return "float";
    case TLV::TLVElementType::FloatingPointNumber64: return "double";
    case TLV::TLVElementType::UTF8String_1ByteLength:
    case TLV::TLVElementType::UTF8String_2ByteLength:
    case TLV::TLVElementType::UTF8String_4ByteLength:
    case TLV::TLVElementType::UTF8String_8ByteLength: return "utf8";
    case TLV::TLVElementType::ByteString_1ByteLength:
    case TLV::TLVElementType::ByteString_2ByteLength:
    case TLV::TLVElementType::ByteString_4ByteLength:
    case TLV::TLVElementType::ByteString_8ByteLength: return "octets";
    case TLV::TLVElementType::Null: return "null";
    case TLV::TLVElementType::Structure: return "struct";
    case TLV::TLVElementType::Array: return "array";
    case TLV::TLVElementType::List: return "list";
    default: return "unknown";
    }
}

// Lower-case digits without separators, a form ParseOctets reads back to the same bytes.
std::string HexText(ByteSpan bytes)
{
    std::string text;
    // Two digits and the terminator that snprintf writes.
    char buf[3];
    for (uint8_t b : bytes)
    {
        std::snprintf(buf, sizeof(buf), "%02x", b);
        text += buf;
    }
    return text;
}

// Separates a wrong element type, reported as InvalidDataType, from every other read failure,
// reported as ConstraintError.
template <class T>
Status CheckInteger(TLV::TLVReader & reader, bool nullable)
{
    T value;
    CHIP_ERROR err = reader.Get(value);
    if (err == CHIP_ERROR_WRONG_TLV_TYPE)
        return Status::InvalidDataType;
    if (err != CHIP_NO_ERROR)
        return Status::ConstraintError;
    // A nullable integer gives up its largest (unsigned) or smallest (signed) value to null.
    if (nullable)
    {
        // For a nullable int8_t, -128 fails and -127 passes; for a nullable uint8_t, 255 fails and
        // 254 passes.
        if constexpr (std::is_signed_v<T>)
        {
            if (value == std::numeric_limits<T>::min())
                return Status::ConstraintError;
        }
        else if (value == std::numeric_limits<T>::max())
            return Status::ConstraintError;
    }
    return Status::Success;
}

} // namespace

// A prefix chooses how the rest is read; without one the text is taken as hex. No prefix can be
// mistaken for hex, since each contains letters beyond f. On false the content of out is not
// meaningful.
bool ParseOctets(const std::string & text, Bytes & out)
{
    // Searching backwards from position 0 can match only at the start, which makes this a
    // starts-with test.
    if (text.rfind("ipv4:", 0) == 0)
    {
        // inet_pton writes straight into the buffer, so it must already have the full address
        // size; the bytes come out in network order.
        out.assign(4, 0);
        // Only 1 means success; 0 stands for text that is no address, so testing for non-negative
        // would accept it.
        return inet_pton(AF_INET, text.c_str() + 5, out.data()) == 1;
    }
    if (text.rfind("ipv6:", 0) == 0)
    {
        out.assign(16, 0);
        return inet_pton(AF_INET6, text.c_str() + 5, out.data()) == 1;
    }
    if (text.rfind("mac:", 0) == 0)
        return ParseHex(text.substr(4), out);
    if (text.rfind("text:", 0) == 0)
    {
        // Copies the characters after the prefix unchanged: "text:ab" gives 0x61 0x62.
        out.assign(text.begin() + 5, text.end());
        return true;
    }
    return ParseHex(text, out);
}

// Writes one value under tag and calls itself for list items and struct fields. A mismatch found
// here sets error, while a failure of the writer is returned without text. A failure inside a
// container returns before EndContainer, so the output is incomplete and must be dropped.
CHIP_ERROR EncodeJson(TLV::TLVWriter & writer, TLV::Tag tag, const TypeRef & type, bool nullable, const json & value,
                      std::string & error)
{
    // Settled before the switch so that null follows one rule for every kind.
    if (value.is_null())
    {
        if (!nullable)
        {
            error = "null is not allowed here";
            return CHIP_ERROR_INVALID_ARGUMENT;
        }
        return writer.PutNull(tag);
    }
    switch (type.kind)
    {
    case ValueKind::kBool:
        if (!value.is_boolean())
        {
            error = "expected a boolean, got " + value.dump();
            return CHIP_ERROR_INVALID_ARGUMENT;
        }
        return writer.PutBoolean(tag, value.get<bool>());
    case ValueKind::kUInt8: return PutInteger<uint8_t>(writer, tag, value, error);
    case ValueKind::kUInt16: return PutInteger<uint16_t>(writer, tag, value, error);
    case ValueKind::kUInt32: return PutInteger<uint32_t>(writer, tag, value, error);
    case ValueKind::kUInt64: return PutInteger<uint64_t>(writer, tag, value, error);
    case ValueKind::kInt8: return PutInteger<int8_t>(writer, tag, value, error);
    case ValueKind::kInt16: return PutInteger<int16_t>(writer, tag, value, error);
    case ValueKind::kInt32: return PutInteger<int32_t>(writer, tag, value, error);
    case ValueKind::kInt64: return PutInteger<int64_t>(writer, tag, value, error);
    case ValueKind::kSingle:
    case ValueKind::kDouble:
        if (!value.is_number())
        {
            error = "expected a number, got " + value.dump();
            return CHIP_ERROR_INVALID_ARGUMENT;
        }
        if (type.kind == ValueKind::kSingle)
            return writer.Put(tag, value.get<float>());
        return writer.Put(tag, value.get<double>());
    case ValueKind::kString: {
        if (!value.is_string())
        {
            error = "expected a string, got " + value.dump();
            return CHIP_ERROR_INVALID_ARGUMENT;
        }
        const std::string & text = value.get_ref<const std::string &>();
        // The length is passed along, so a string with a zero character inside is written whole.
        return writer.PutString(tag, text.data(), static_cast<uint32_t>(text.size()));
    }
    case ValueKind::kOctets: {
        Bytes bytes;
        if (!value.is_string() || !ParseOctets(value.get<std::string>(), bytes))
        {
            error = "expected octets as text, got " + value.dump();
            return CHIP_ERROR_INVALID_ARGUMENT;
        }
        return writer.PutBytes(tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    case ValueKind::kList: {
        if (!value.is_array())
        {
            error = "expected an array, got " + value.dump();
            return CHIP_ERROR_INVALID_ARGUMENT;
        }
        TLV::TLVType outer;
        ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Array, outer));
        // Items are encoded as not nullable, so [1, null] fails at its second item whatever the
        // list itself allows.
        for (const auto & item : value)
            ReturnErrorOnFailure(EncodeJson(writer, TLV::AnonymousTag(), *type.element, false, item, error));
        return writer.EndContainer(outer);
    }
    case ValueKind::kStruct: {
        if (!value.is_object())
        {
            error = std::string("expected an object for ") + type.structDef->name + ", got " + value.dump();
            return CHIP_ERROR_INVALID_ARGUMENT;
        }
        // Unknown names are refused before the container is opened. The loop below looks up only
        // defined fields and would silently ignore a misspelled one.
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if (FindField(type.structDef->fields, type.structDef->fieldCount, it.key()) == nullptr)
            {
                error = std::string(type.structDef->name) + " has no field " + it.key();
                return CHIP_ERROR_INVALID_ARGUMENT;
            }
        }
        TLV::TLVType outer;
        ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
        // Follows the order of the definition, not that of the JSON object, so the same fields
        // give the same TLV order.
        for (size_t i = 0; i < type.structDef->fieldCount; i++)
        {
            const FieldDef & field = type.structDef->fields[i];
            auto it                = value.find(field.name);
            if (it == value.end())
            {
                // Optional means the key may be absent; nullable means its value may be null. An
                // optional field given as null still fails unless it is nullable too.
                if (field.optional)
                    continue;
                error = std::string(type.structDef->name) + " needs field " + field.name;
                return CHIP_ERROR_INVALID_ARGUMENT;
            }
            ReturnErrorOnFailure(EncodeJson(writer, TLV::ContextTag(field.tag), field.type, field.nullable, *it, error));
        }
        return writer.EndContainer(outer);
    }
    }
    // Reached only for a kind outside the cases above, each of which returns.
    error = "unknown type";
    return CHIP_ERROR_INVALID_ARGUMENT;
}

// EncodeWith supplies the writer and the tag and delivers the encoding in out. Because error is
// captured by reference, text set deep in the recursion reaches the caller.
CHIP_ERROR JsonToTlv(const TypeRef & type, bool nullable, const json & value, Bytes & out, std::string & error)
{
    return app::DataModel::EncodeWith(
        [&](TLV::TLVWriter & writer, TLV::Tag tag) { return EncodeJson(writer, tag, type, nullable, value, error); }, out);
}

// The reader must already stand on an element. The element's own TLV type decides the JSON form,
// and type only supplies field names, so a value that does not match its type is still shown. A
// null type is allowed at any depth.
json TlvToJson(TLV::TLVReader & reader, const TypeRef * type)
{
    switch (reader.GetType())
    {
    case TLV::kTLVType_Boolean: {
        bool v = false;
        reader.Get(v);
        return v;
    }
    case TLV::kTLVType_SignedInteger: {
        int64_t v = 0;
        reader.Get(v);
        return v;
    }
    case TLV::kTLVType_UnsignedInteger: {
        uint64_t v = 0;
        reader.Get(v);
        return v;
    }
    case TLV::kTLVType_FloatingPointNumber: {
        double v = 0;
        reader.Get(v);
        return v;
    }
    case TLV::kTLVType_UTF8String: {
        CharSpan v;
        // A placeholder keeps one bad string from losing the rest of the value.
        if (reader.Get(v) != CHIP_NO_ERROR)
            return "<invalid utf-8>";
        return std::string(v.data(), v.size());
    }
    case TLV::kTLVType_ByteString: {
        ByteSpan v;
        reader.Get(v);
        return HexText(v);
    }
    case TLV::kTLVType_Null: return nullptr;
    case TLV::kTLVType_Structure: {
        json object = json::object();
        TLV::TLVType outer;
        if (reader.EnterContainer(outer) != CHIP_NO_ERROR)
            return object;
        // Stops at the end of the container or at a read error alike; the fields gathered until
        // then are kept.
        while (reader.Next() == CHIP_NO_ERROR)
        {
            std::string key;
            const FieldDef * field = nullptr;
            if (TLV::IsContextTag(reader.GetTag()))
            {
                auto number = static_cast<uint8_t>(TLV::TagNumFromTag(reader.GetTag()));
                if (type != nullptr && type->kind == ValueKind::kStruct)
                    field = FindField(type->structDef->fields, type->structDef->fieldCount, number);
                // A field missing from the definition appears under its number, such as "7".
                key = field != nullptr ? field->name : std::to_string(number);
            }
            else
                key = "tag-" + std::to_string(TLV::TagNumFromTag(reader.GetTag()));
            // A tag that occurs twice keeps its last value. Below an unknown field no type is
            // passed on, so nested structs there show numbers as well.
            object[key] = TlvToJson(reader, field != nullptr ? &field->type : nullptr);
        }
        // The reader is shared with the caller, so it has to return to the outer level for the
        // caller's Next to find the following sibling.
        reader.ExitContainer(outer);
        return object;
    }
    case TLV::kTLVType_Array:
    case TLV::kTLVType_List: {
        json array = json::array();
        TLV::TLVType outer;
        if (reader.EnterContainer(outer) != CHIP_NO_ERROR)
            return array;
        // When the definition says something other than a list, the items are still converted,
        // just without names.
        const TypeRef * element = type != nullptr && type->kind == ValueKind::kList ? type->element : nullptr;
        while (reader.Next() == CHIP_NO_ERROR)
            array.push_back(TlvToJson(reader, element));
        reader.ExitContainer(outer);
        return array;
    }
    default: return nullptr;
    }
}

// Empty or unreadable bytes give JSON null, the same result as an encoded null; TlvElementTypeName
// can tell empty input apart.
json TlvBytesToJson(const Bytes & element, const TypeRef * type)
{
    TLV::TLVReader reader;
    reader.Init(element.data(), element.size());
    // A fresh reader stands before the first element, so it must advance once before the type can
    // be read.
    if (reader.Next() != CHIP_NO_ERROR)
        return nullptr;
    return TlvToJson(reader, type);
}

// Wraps a bare field table in a temporary struct type so that TlvToJson can look up names. The
// temporaries need to live only for this call, as the returned JSON holds its own copies of the
// names.
json FieldsToJson(const Bytes & element, const FieldDef * fields, size_t fieldCount)
{
    StructDef def{ "fields", fields, fieldCount, false };
    TypeRef type{ ValueKind::kStruct, &def, nullptr };
    return TlvBytesToJson(element, &type);
}

std::string TlvElementTypeName(const Bytes & element)
{
    if (element.empty())
        return "none";
    // A TLV element starts with its control byte.
    return ElementTypeName(element[0]);
}

// The reader must stand on the element to check. The first failure found ends the check and
// becomes the result for the whole value.
Status CheckValue(TLV::TLVReader & reader, const TypeRef & type, bool nullable)
{
    // Comes before the kind is looked at: a forbidden null is a ConstraintError, not a wrong type.
    if (reader.GetType() == TLV::kTLVType_Null)
        return nullable ? Status::Success : Status::ConstraintError;
    switch (type.kind)
    {
    case ValueKind::kBool: {
        bool v;
        return reader.Get(v) == CHIP_NO_ERROR ? Status::Success : Status::InvalidDataType;
    }
    case ValueKind::kUInt8: return CheckInteger<uint8_t>(reader, nullable);
    case ValueKind::kUInt16: return CheckInteger<uint16_t>(reader, nullable);
    case ValueKind::kUInt32: return CheckInteger<uint32_t>(reader, nullable);
    case ValueKind::kUInt64: return CheckInteger<uint64_t>(reader, nullable);
    case ValueKind::kInt8: return CheckInteger<int8_t>(reader, nullable);
    case ValueKind::kInt16: return CheckInteger<int16_t>(reader, nullable);
    case ValueKind::kInt32: return CheckInteger<int32_t>(reader, nullable);
    case ValueKind::kInt64: return CheckInteger<int64_t>(reader, nullable);
    case ValueKind::kSingle: {
        float v;
        return reader.Get(v) == CHIP_NO_ERROR ? Status::Success : Status::InvalidDataType;
    }
    case ValueKind::kDouble: {
        double v;
        return reader.Get(v) == CHIP_NO_ERROR ? Status::Success : Status::InvalidDataType;
    }
    case ValueKind::kString: {
        // With the type tested first, a failing Get below points to the content of the string and
        // is reported as ConstraintError.
        if (reader.GetType() != TLV::kTLVType_UTF8String)
            return Status::InvalidDataType;
        CharSpan v;
        return reader.Get(v) == CHIP_NO_ERROR ? Status::Success : Status::ConstraintError;
    }
    case ValueKind::kOctets: return reader.GetType() == TLV::kTLVType_ByteString ? Status::Success : Status::InvalidDataType;
    case ValueKind::kList: {
        if (reader.GetType() != TLV::kTLVType_Array && reader.GetType() != TLV::kTLVType_List)
            return Status::InvalidDataType;
        // Walks a copy, so the caller's reader stays on this element and its next step goes to the
        // following sibling.
        TLV::TLVReader inner(reader);
        TLV::TLVType outer;
        if (inner.EnterContainer(outer) != CHIP_NO_ERROR)
            return Status::InvalidDataType;
        CHIP_ERROR err;
        while ((err = inner.Next()) == CHIP_NO_ERROR)
        {
            Status status = CheckValue(inner, *type.element, false);
            if (status != Status::Success)
                return status;
        }
        // Only running out of elements is a proper end; any other error means the list could not
        // be read through.
        return err == CHIP_ERROR_END_OF_TLV ? Status::Success : Status::InvalidDataType;
    }
    case ValueKind::kStruct: {
        if (reader.GetType() != TLV::kTLVType_Structure)
            return Status::InvalidDataType;
        TLV::TLVReader inner(reader);
        TLV::TLVType outer;
        if (inner.EnterContainer(outer) != CHIP_NO_ERROR)
            return Status::InvalidDataType;
        CHIP_ERROR err;
        while ((err = inner.Next()) == CHIP_NO_ERROR)
        {
            // Unknown fields and other tag forms are passed over, unlike in EncodeJson, so a
            // struct carrying extra fields is still accepted.
            if (!TLV::IsContextTag(inner.GetTag()))
                continue;
            const FieldDef * field = FindField(type.structDef->fields, type.structDef->fieldCount,
                                               static_cast<uint8_t>(TLV::TagNumFromTag(inner.GetTag())));
            if (field == nullptr)
                continue;
            // Each field brings its own nullability; the flag given for the struct covers only the
            // struct itself.
            Status status = CheckValue(inner, field->type, field->nullable);
            if (status != Status::Success)
                return status;
        }
        return err == CHIP_ERROR_END_OF_TLV ? Status::Success : Status::InvalidDataType;
    }
    }
    return Status::InvalidDataType;
}

} // namespace sim
} // namespace chip
