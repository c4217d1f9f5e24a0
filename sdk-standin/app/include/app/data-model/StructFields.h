// Encoding and decoding of cluster structures and command fields: a TLV
// structure of context-tagged fields. Optional fields without a value are
// left out; unknown tags are skipped when decoding.
#pragma once

#include <app/data-model/Decode.h>
#include <app/data-model/Encode.h>
#include <lib/core/TLV.h>

namespace chip {
namespace app {
namespace DataModel {

// Pairs each field's tag with a reference to its value, so that one call can encode or decode a
// whole structure. EncodeStruct writes the fields in argument order; DecodeStruct walks the
// received elements in whatever order they come and matches them by tag. The pairs hold references
// only, so the values must outlive the call.
template <typename T>
struct FieldOut
{
    uint8_t tag;
    const T & value;
};

template <typename T>
struct FieldIn
{
    uint8_t tag;
    T & value;
};

template <typename T>
FieldOut<T> Field(uint8_t tag, const T & value)
{
    return FieldOut<T>{ tag, value };
}

template <typename T>
FieldIn<T> FieldRef(uint8_t tag, T & value)
{
    return FieldIn<T>{ tag, value };
}

template <typename... T>
CHIP_ERROR EncodeStruct(TLV::TLVWriter & writer, TLV::Tag tag, FieldOut<T>... fields)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    // A fold expression cannot return early, so err keeps the first failure and the remaining
    // fields are skipped.
    CHIP_ERROR err = CHIP_NO_ERROR;
    ((err = (err == CHIP_NO_ERROR ? Encode(writer, TLV::ContextTag(fields.tag), fields.value) : err)), ...);
    ReturnErrorOnFailure(err);
    return writer.EndContainer(outer);
}

template <typename... T>
CHIP_ERROR DecodeStruct(TLV::TLVReader & reader, FieldIn<T>... fields)
{
    VerifyOrReturnError(reader.GetType() == TLV::kTLVType_Structure, CHIP_ERROR_WRONG_TLV_TYPE);
    TLV::TLVType outer;
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        const TLV::Tag tag = reader.GetTag();
        if (!TLV::IsContextTag(tag))
            continue;
        // Context tag numbers are eight bits wide, so the cast loses nothing.
        const auto number   = static_cast<uint8_t>(TLV::TagNumFromTag(tag));
        CHIP_ERROR fieldErr = CHIP_NO_ERROR;
        // With fields 0 and 1 and an element tagged 1, the first comparison fails and the second
        // decodes; a field whose tag never arrives keeps its earlier value.
        bool matched        = false;
        ((!matched && fields.tag == number ? (matched = true, fieldErr = Decode(reader, fields.value)) : CHIP_NO_ERROR), ...);
        ReturnErrorOnFailure(fieldErr);
    }
    // The loop also stops on a read error; only the end of the container is a normal finish.
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    return reader.ExitContainer(outer);
}

// A structure without fields.
inline CHIP_ERROR EncodeStruct(TLV::TLVWriter & writer, TLV::Tag tag)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    return writer.EndContainer(outer);
}

inline CHIP_ERROR DecodeStruct(TLV::TLVReader & reader)
{
    // Skip would step over a scalar just as well, so the type is checked first.
    VerifyOrReturnError(reader.GetType() == TLV::kTLVType_Structure, CHIP_ERROR_WRONG_TLV_TYPE);
    return reader.Skip();
}

} // namespace DataModel
} // namespace app
} // namespace chip
