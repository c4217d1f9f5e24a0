/*
 * Turns invoke requests, invoke responses and status responses into TLV and back.
 * EncodeInvokeRequest and DecodeInvokeResponse deal with one command at a time and drive the TLV
 * reader or writer directly, while the functions ending in Message carry whole lists and leave
 * buffer growth, iteration and the inner blocks to the Blocks helpers. Nothing is kept between
 * calls: results go into the caller's out parameter, which may be partly filled when an error
 * comes back. Decoders match members by context tag and skip tags they don't handle, the revision
 * under 0xFF among them.
 */
#include <protocols/interaction_model/InvokeCodec.h>

#include <lib/core/TLV.h>

#include "InformationBlocks.h"

namespace chip {
namespace InteractionModel {
namespace {

using TLV::ContextTag;

// The reader must stand on the path container and is left just after it, so the caller's own Next
// loop can go on. Members may come in any order, and one that is absent leaves the caller's value
// in `path` unchanged.
CHIP_ERROR DecodePath(TLV::TLVReader & reader, CommandPath & path)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        if (reader.GetTag() == ContextTag(0))
            ReturnErrorOnFailure(reader.Get(path.endpoint));
        else if (reader.GetTag() == ContextTag(1))
            ReturnErrorOnFailure(reader.Get(path.cluster));
        else if (reader.GetTag() == ContextTag(2))
            ReturnErrorOnFailure(reader.Get(path.command));
    }
    // Next reports the normal end of a container as END_OF_TLV; any other code means the encoding
    // broke off or is invalid.
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    return reader.ExitContainer(outer);
}

// Copies the current element out under an anonymous tag, so that the bytes stand alone without the
// tag they had in the message. An empty vector means the copy failed, since even an empty
// structure takes two bytes.
std::vector<uint8_t> ReEncodeAnonymous(TLV::TLVReader & reader)
{
    // The remaining length counts from after the element's head, which Next has already consumed;
    // the 8 extra bytes leave room to write a head again.
    std::vector<uint8_t> out(reader.GetRemainingLength() + 8);
    TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    if (writer.CopyElement(TLV::AnonymousTag(), reader) != CHIP_NO_ERROR || writer.Finalize() != CHIP_NO_ERROR)
        return {};
    out.resize(writer.GetLengthWritten());
    return out;
}

} // namespace

// `fields` must hold one anonymous structure. A command without arguments still needs an empty
// one, 15 18 in hex, which is copied in as 35 01 18; an empty vector fails at the Next call below.
CHIP_ERROR EncodeInvokeRequest(const CommandPath & path, const std::vector<uint8_t> & fields, std::vector<uint8_t> & out)
{
    // With a 2-byte endpoint, 4-byte cluster and command ids and a 1-byte revision, everything
    // around the fields comes to 34 bytes at most, so 64 suffices without a retry.
    out.assign(fields.size() + 64, 0);
    TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    // Each variable keeps the container type that was current before its StartContainer and must
    // go back to the matching EndContainer, innermost first.
    TLV::TLVType message, requests, data, pathList;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, message));
    ReturnErrorOnFailure(writer.Put(ContextTag(0), false)); // SuppressResponse
    ReturnErrorOnFailure(writer.Put(ContextTag(1), false)); // TimedRequest
    ReturnErrorOnFailure(writer.StartContainer(ContextTag(2), TLV::kTLVType_Array, requests));
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, data));
    ReturnErrorOnFailure(writer.StartContainer(ContextTag(0), TLV::kTLVType_List, pathList));
    ReturnErrorOnFailure(writer.Put(ContextTag(0), path.endpoint));
    ReturnErrorOnFailure(writer.Put(ContextTag(1), path.cluster));
    ReturnErrorOnFailure(writer.Put(ContextTag(2), path.command));
    ReturnErrorOnFailure(writer.EndContainer(pathList));
    TLV::TLVReader fieldsReader;
    fieldsReader.Init(fields.data(), fields.size());
    ReturnErrorOnFailure(fieldsReader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    ReturnErrorOnFailure(writer.CopyElement(ContextTag(1), fieldsReader));
    ReturnErrorOnFailure(writer.EndContainer(data));
    ReturnErrorOnFailure(writer.EndContainer(requests));
    ReturnErrorOnFailure(writer.Put(ContextTag(0xFF), kInteractionModelRevision));
    ReturnErrorOnFailure(writer.EndContainer(message));
    ReturnErrorOnFailure(writer.Finalize());
    // Cuts off the unused tail, so the vector's size is the message length.
    out.resize(writer.GetLengthWritten());
    return CHIP_NO_ERROR;
}

// Reads only the first response in the array. `result` is not cleared here, so pass a fresh one: a
// data response sets path and fields and leaves the status as it was.
CHIP_ERROR DecodeInvokeResponse(const std::vector<uint8_t> & payload, InvokeResult & result)
{
    TLV::TLVReader reader;
    reader.Init(payload.data(), payload.size());
    TLV::TLVType message, responses, ib, inner;
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    ReturnErrorOnFailure(reader.EnterContainer(message));
    CHIP_ERROR err;
    // Stops on the response array or on an error; reaching the end without finding the array is
    // reported as malformed below.
    while ((err = reader.Next()) == CHIP_NO_ERROR && reader.GetTag() != ContextTag(1))
    {
    }
    VerifyOrReturnError(err == CHIP_NO_ERROR, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    ReturnErrorOnFailure(reader.EnterContainer(responses));
    // An empty response array has nothing to decode and counts as malformed.
    VerifyOrReturnError(reader.Next() == CHIP_NO_ERROR, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    ReturnErrorOnFailure(reader.EnterContainer(ib));
    VerifyOrReturnError(reader.Next() == CHIP_NO_ERROR, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    // The first member's tag decides how tag 1 is read further down: as the command's fields, or
    // as the status block.
    const bool command = reader.GetTag() == ContextTag(0); // CommandDataIB, else CommandStatusIB
    ReturnErrorOnFailure(reader.EnterContainer(inner));
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        if (reader.GetTag() == ContextTag(0))
            ReturnErrorOnFailure(DecodePath(reader, result.path));
        else if (command && reader.GetTag() == ContextTag(1))
            result.fields = ReEncodeAnonymous(reader);
        else if (!command && reader.GetTag() == ContextTag(1))
        {
            TLV::TLVType status;
            ReturnErrorOnFailure(reader.EnterContainer(status));
            while (reader.Next() == CHIP_NO_ERROR)
                if (reader.GetTag() == ContextTag(0))
                    ReturnErrorOnFailure(reader.Get(result.status));
            // Restores the outer container type and moves past the whole status block, whichever
            // members were left unread.
            ReturnErrorOnFailure(reader.ExitContainer(status));
        }
    }
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    // A data response must carry its fields, even if they are an empty structure.
    VerifyOrReturnError(!command || result.fields.has_value(), CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return CHIP_NO_ERROR;
}

// Returns at the first member tagged 0 and ignores what follows. If the walk ends without one, for
// whatever reason, the message is malformed.
CHIP_ERROR DecodeStatusResponse(const std::vector<uint8_t> & payload, uint8_t & status)
{
    TLV::TLVReader reader;
    reader.Init(payload.data(), payload.size());
    TLV::TLVType message;
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    ReturnErrorOnFailure(reader.EnterContainer(message));
    while (reader.Next() == CHIP_NO_ERROR)
        if (reader.GetTag() == ContextTag(0))
            return reader.Get(status);
    return CHIP_ERROR_IM_MALFORMED_RESPONSE;
}

// The lambda can run several times, once per buffer size, so it must write the message from the
// start each time and change nothing outside the writer.
CHIP_ERROR EncodeInvokeRequestMessage(const Transport::InvokeRequestMessage & message, std::vector<uint8_t> & out)
{
    return Blocks::EncodeGrowing(
        [&](TLV::TLVWriter & writer) -> CHIP_ERROR {
            TLV::TLVType outer, requests;
            ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
            ReturnErrorOnFailure(writer.Put(ContextTag(0), message.suppressResponse));
            // Only whether a time-out is set goes into the message, not its length.
            ReturnErrorOnFailure(writer.Put(ContextTag(1), message.timedRequestTimeoutMs.HasValue()));
            ReturnErrorOnFailure(writer.StartContainer(ContextTag(2), TLV::kTLVType_Array, requests));
            for (const Transport::CommandDataIB & command : message.invokeRequests)
                ReturnErrorOnFailure(Blocks::PutCommandData(writer, TLV::AnonymousTag(), command.path, command.fields));
            ReturnErrorOnFailure(writer.EndContainer(requests));
            ReturnErrorOnFailure(writer.Put(ContextTag(0xFF), kInteractionModelRevision));
            return writer.EndContainer(outer);
        },
        out);
}

CHIP_ERROR DecodeInvokeRequestMessage(const std::vector<uint8_t> & payload, Transport::InvokeRequestMessage & message)
{
    // Starts from defaults, so members absent from the payload don't keep values from an earlier
    // use.
    message = Transport::InvokeRequestMessage();
    return Blocks::ForEachMessageMember(payload, [&](uint8_t tag, TLV::TLVReader & reader) -> CHIP_ERROR {
        if (tag == 0)
            return reader.Get(message.suppressResponse);
        if (tag == 1)
        {
            // A request encoded with a time-out of 500 comes back with 0: after decoding, HasValue
            // is what tells that it was timed, and the number means nothing.
            bool timed = false;
            ReturnErrorOnFailure(reader.Get(timed));
            // The time-out itself travels in the TimedRequest before it.
            if (timed)
                message.timedRequestTimeoutMs.SetValue(0);
            return CHIP_NO_ERROR;
        }
        if (tag != 2)
            return CHIP_NO_ERROR;
        return Blocks::ForEachElement(reader, [&](TLV::TLVReader & r) {
            Transport::CommandDataIB command;
            ReturnErrorOnFailure(Blocks::GetCommandData(r, command.path, command.fields));
            // Appended only once fully decoded and in wire order, so a failure leaves just the
            // commands before it.
            message.invokeRequests.push_back(std::move(command));
            return CHIP_NO_ERROR;
        });
    });
}

CHIP_ERROR EncodeInvokeResponseMessage(const Transport::InvokeResponseMessage & message, std::vector<uint8_t> & out)
{
    return Blocks::EncodeGrowing(
        [&](TLV::TLVWriter & writer) -> CHIP_ERROR {
            TLV::TLVType outer, responses, ib, status;
            ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
            ReturnErrorOnFailure(writer.Put(ContextTag(0), false)); // SuppressResponse
            ReturnErrorOnFailure(writer.StartContainer(ContextTag(1), TLV::kTLVType_Array, responses));
            for (const Transport::InvokeResponseIB & response : message.invokeResponses)
            {
                ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, ib));
                // Each response holds exactly one of two members: command data under tag 0, or
                // path and status together under tag 1. `hasData` alone chooses, and the unused
                // side is not sent.
                if (response.hasData)
                    ReturnErrorOnFailure(Blocks::PutCommandData(writer, ContextTag(0), response.path, response.data));
                else
                {
                    ReturnErrorOnFailure(writer.StartContainer(ContextTag(1), TLV::kTLVType_Structure, status));
                    ReturnErrorOnFailure(Blocks::PutCommandPath(writer, ContextTag(0), response.path));
                    ReturnErrorOnFailure(Blocks::PutStatus(writer, ContextTag(1), response.status));
                    ReturnErrorOnFailure(writer.EndContainer(status));
                }
                ReturnErrorOnFailure(writer.EndContainer(ib));
            }
            ReturnErrorOnFailure(writer.EndContainer(responses));
            ReturnErrorOnFailure(writer.Put(ContextTag(0xFF), kInteractionModelRevision));
            return writer.EndContainer(outer);
        },
        out);
}

// Unlike DecodeInvokeResponse, this takes every response and accepts a message without any,
// leaving the list empty.
CHIP_ERROR DecodeInvokeResponseMessage(const std::vector<uint8_t> & payload, Transport::InvokeResponseMessage & message)
{
    message = Transport::InvokeResponseMessage();
    return Blocks::ForEachMessageMember(payload, [&](uint8_t tag, TLV::TLVReader & reader) -> CHIP_ERROR {
        if (tag != 1)
            return CHIP_NO_ERROR;
        return Blocks::ForEachElement(reader, [&](TLV::TLVReader & r) {
            Transport::InvokeResponseIB response;
            // Set by either kind of member, so that a response block with neither is rejected
            // rather than added with default values.
            bool found = false;
            ReturnErrorOnFailure(Blocks::ForEachMember(r, [&](uint8_t inner, TLV::TLVReader & m) -> CHIP_ERROR {
                if (inner == 0)
                {
                    found            = true;
                    response.hasData = true;
                    return Blocks::GetCommandData(m, response.path, response.data);
                }
                if (inner != 1)
                    return CHIP_NO_ERROR;
                found          = true;
                // Tracked separately because the path and status may come in either order, and
                // defaults left in `response` would look like real values if one were missing.
                bool havePath  = false, haveStatus = false;
                ReturnErrorOnFailure(Blocks::ForEachMember(m, [&](uint8_t part, TLV::TLVReader & p) -> CHIP_ERROR {
                    if (part == 0)
                    {
                        havePath = true;
                        return Blocks::GetCommandPath(p, response.path);
                    }
                    if (part == 1)
                    {
                        haveStatus = true;
                        return Blocks::GetStatus(p, response.status);
                    }
                    return CHIP_NO_ERROR;
                }));
                VerifyOrReturnError(havePath && haveStatus, CHIP_ERROR_IM_MALFORMED_RESPONSE);
                return CHIP_NO_ERROR;
            }));
            VerifyOrReturnError(found, CHIP_ERROR_IM_MALFORMED_RESPONSE);
            message.invokeResponses.push_back(std::move(response));
            return CHIP_NO_ERROR;
        });
    });
}

} // namespace InteractionModel
} // namespace chip
