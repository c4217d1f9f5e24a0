/*
 * Converts interaction model messages between their structs and TLV payload bytes. Each encoder
 * hands EncodeMessage a lambda that writes its members, and EncodeMessage adds the enclosing
 * structure and the revision. The decoders go through ForEachMessageMember and pick members by
 * context tag, passing over tags they have no case for. Read and Subscribe requests share
 * PutRequestPaths and GetRequestMember, steered by a table of tag numbers. No state is kept
 * between calls, so an encoder and its decoder agree only through the tag numbers written in both.
 */
#include <protocols/interaction_model/MessageCodec.h>

#include "InformationBlocks.h"

namespace chip {
namespace InteractionModel {
namespace {

using namespace Blocks;
using TLV::ContextTag;

// The highest number a one-byte context tag can hold, so the revision still comes last when
// members are written in ascending tag order.
constexpr TLV::Tag kRevisionTag = ContextTag(0xFF);

// One anonymous structure holding `members`, closed by the revision.
CHIP_ERROR EncodeMessage(const std::function<CHIP_ERROR(TLV::TLVWriter &)> & members, Bytes & out)
{
    return EncodeGrowing(
        [&](TLV::TLVWriter & writer) -> CHIP_ERROR {
            TLV::TLVType outer;
            ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
            // The members go straight into the open structure, so the lambda must close every
            // container it opens before it returns. An error from it leaves at once, without the
            // revision or the closing of the structure.
            ReturnErrorOnFailure(members(writer));
            ReturnErrorOnFailure(writer.Put(kRevisionTag, kInteractionModelRevision));
            return writer.EndContainer(outer);
        },
        out);
}

// Writes the items in vector order and stops at the first one that fails. An empty vector still
// produces an array with no elements, so callers that want the member left out must test for empty
// first. Array elements carry no tag of their own, which is why the put callbacks write under an
// anonymous tag.
template <typename T, typename F>
CHIP_ERROR PutArray(TLV::TLVWriter & writer, uint8_t tag, const std::vector<T> & items, F && put)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(ContextTag(tag), TLV::kTLVType_Array, outer));
    for (const T & item : items)
        ReturnErrorOnFailure(put(item));
    return writer.EndContainer(outer);
}

// The request part Read and Subscribe share, under their own tags.
struct RequestTags
{
    // One context tag for each shared member. The same number can mean different things in the two
    // messages: 4 is the data version filters in a Read but the event paths in a Subscribe, so
    // encoding and decoding must use the same table.
    uint8_t attributes, events, eventFilters, fabricFiltered, dataVersionFilters;
};
constexpr RequestTags kReadTags{ 0, 1, 2, 3, 4 };
// Starts at 3 because a Subscribe request uses 0 to 2 for its own members, and leaves 6 unused.
constexpr RequestTags kSubscribeTags{ 3, 4, 5, 7, 8 };

// Writes the shared members in ascending tag order for both tables. Lists without entries and an
// unset minimum event number are left out, while the fabric-filtered flag is written whether true
// or false.
CHIP_ERROR PutRequestPaths(TLV::TLVWriter & writer, const Transport::ReadRequestMessage & message, const RequestTags & tags)
{
    if (!message.attributePaths.empty())
        ReturnErrorOnFailure(PutArray(writer, tags.attributes, message.attributePaths, [&](const app::AttributePathParams & path) {
            return PutAttributePath(writer, TLV::AnonymousTag(), path);
        }));
    if (!message.eventPaths.empty())
        ReturnErrorOnFailure(PutArray(writer, tags.events, message.eventPaths, [&](const app::EventPathParams & path) {
            return PutEventPath(writer, TLV::AnonymousTag(), path);
        }));
    // The wire form is an array of filter structures, but the message holds a single minimum, so
    // the array gets exactly one element. A minimum of 100 becomes an array with one structure
    // whose tag 1 is 100.
    if (message.eventNumberMin.HasValue())
    {
        TLV::TLVType array, filter;
        ReturnErrorOnFailure(writer.StartContainer(ContextTag(tags.eventFilters), TLV::kTLVType_Array, array));
        ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, filter));
        ReturnErrorOnFailure(writer.Put(ContextTag(1), message.eventNumberMin.Value()));
        ReturnErrorOnFailure(writer.EndContainer(filter));
        ReturnErrorOnFailure(writer.EndContainer(array));
    }
    ReturnErrorOnFailure(writer.Put(ContextTag(tags.fabricFiltered), message.fabricFiltered));
    // Valid filters are gathered first so that the emptiness test looks at what will really be
    // written. With one valid filter out of two the array has one element; with none valid the
    // member is left out rather than sent as an empty array. The version is therefore read only
    // from filters that passed the check.
    std::vector<app::DataVersionFilter> filters;
    for (const app::DataVersionFilter & filter : message.dataVersionFilters)
        if (filter.IsValidDataVersionFilter())
            filters.push_back(filter);
    if (!filters.empty())
        ReturnErrorOnFailure(PutArray(writer, tags.dataVersionFilters, filters, [&](const app::DataVersionFilter & filter) {
            TLV::TLVType outer, path;
            ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
            // The path is a nested list under tag 0. Its tag 1 is the endpoint, while tag 1 of the
            // surrounding structure is the data version; the two don't clash because context tags
            // count only within their own container.
            ReturnErrorOnFailure(writer.StartContainer(ContextTag(0), TLV::kTLVType_List, path));
            ReturnErrorOnFailure(writer.Put(ContextTag(1), filter.mEndpointId));
            ReturnErrorOnFailure(writer.Put(ContextTag(2), filter.mClusterId));
            ReturnErrorOnFailure(writer.EndContainer(path));
            ReturnErrorOnFailure(writer.Put(ContextTag(1), filter.mDataVersion.Value()));
            return writer.EndContainer(outer);
        }));
    return CHIP_NO_ERROR;
}

// Reads one member of the shared request part; `taken` says whether `tag` was one.
CHIP_ERROR GetRequestMember(uint8_t tag, TLV::TLVReader & reader, Transport::ReadRequestMessage & message, const RequestTags & tags,
                            bool & taken)
{
    // Set up front so that every matching branch leaves it true, even when reading the value
    // fails. It turns false only at the end, where the tag matched nothing and the reader's value
    // was not touched.
    taken = true;
    // List members are appended to the message, so the caller has to start from an empty one. An
    // element is added only after it has been read in full.
    if (tag == tags.attributes)
        return ForEachElement(reader, [&](TLV::TLVReader & r) {
            app::AttributePathParams path;
            ReturnErrorOnFailure(GetAttributePath(r, path));
            message.attributePaths.push_back(path);
            return CHIP_NO_ERROR;
        });
    if (tag == tags.events)
        return ForEachElement(reader, [&](TLV::TLVReader & r) {
            app::EventPathParams path;
            ReturnErrorOnFailure(GetEventPath(r, path));
            message.eventPaths.push_back(path);
            return CHIP_NO_ERROR;
        });
    if (tag == tags.eventFilters)
        return ForEachElement(reader, [&](TLV::TLVReader & r) {
            // Only tag 1 of a filter structure is used. The message has room for one minimum, so
            // with several filters the last one read stays: 10 followed by 20 leaves 20.
            return ForEachMember(r, [&](uint8_t inner, TLV::TLVReader & m) -> CHIP_ERROR {
                if (inner != 1)
                    return CHIP_NO_ERROR;
                EventNumber min = 0;
                ReturnErrorOnFailure(m.Get(min));
                message.eventNumberMin.SetValue(min);
                return CHIP_NO_ERROR;
            });
        });
    if (tag == tags.fabricFiltered)
        return reader.Get(message.fabricFiltered);
    if (tag == tags.dataVersionFilters)
        return ForEachElement(reader, [&](TLV::TLVReader & r) {
            // Built afresh for each element, so nothing carries over from the filter before. A
            // part the element does not carry keeps its default value, and the filter is added
            // either way.
            app::DataVersionFilter filter;
            ReturnErrorOnFailure(ForEachMember(r, [&](uint8_t inner, TLV::TLVReader & m) -> CHIP_ERROR {
                // Descends into the path list, where the tags are numbered anew; `part` 1 is the
                // endpoint while `inner` 1 is the version.
                if (inner == 0)
                    return ForEachMember(m, [&](uint8_t part, TLV::TLVReader & p) -> CHIP_ERROR {
                        if (part == 1)
                            return p.Get(filter.mEndpointId);
                        if (part == 2)
                            return p.Get(filter.mClusterId);
                        return CHIP_NO_ERROR;
                    });
                if (inner == 1)
                {
                    DataVersion version = 0;
                    ReturnErrorOnFailure(m.Get(version));
                    filter.mDataVersion.SetValue(version);
                }
                return CHIP_NO_ERROR;
            }));
            message.dataVersionFilters.push_back(filter);
            return CHIP_NO_ERROR;
        });
    taken = false;
    return CHIP_NO_ERROR;
}

} // namespace

CHIP_ERROR EncodeReadRequest(const Transport::ReadRequestMessage & message, Bytes & out)
{
    return EncodeMessage([&](TLV::TLVWriter & writer) { return PutRequestPaths(writer, message, kReadTags); }, out);
}

CHIP_ERROR DecodeReadRequest(const Bytes & payload, Transport::ReadRequestMessage & message)
{
    // Clears what the caller passed in, since the lists are only appended to and absent members
    // are never assigned. After an error the message can hold the members read up to that point.
    message = Transport::ReadRequestMessage();
    return ForEachMessageMember(payload, [&](uint8_t tag, TLV::TLVReader & reader) {
        bool taken = false;
        return GetRequestMember(tag, reader, message, kReadTags, taken);
    });
}

CHIP_ERROR EncodeSubscribeRequest(const Transport::SubscribeRequestMessage & message, Bytes & out)
{
    return EncodeMessage(
        [&](TLV::TLVWriter & writer) -> CHIP_ERROR {
            // These three are written even when false or zero and take tags 0 to 2. The shared
            // part follows from tag 3, which keeps the whole message in ascending order.
            ReturnErrorOnFailure(writer.Put(ContextTag(0), message.keepSubscriptions));
            ReturnErrorOnFailure(writer.Put(ContextTag(1), message.minIntervalFloorSeconds));
            ReturnErrorOnFailure(writer.Put(ContextTag(2), message.maxIntervalCeilingSeconds));
            return PutRequestPaths(writer, message, kSubscribeTags);
        },
        out);
}

CHIP_ERROR DecodeSubscribeRequest(const Bytes & payload, Transport::SubscribeRequestMessage & message)
{
    message = Transport::SubscribeRequestMessage();
    return ForEachMessageMember(payload, [&](uint8_t tag, TLV::TLVReader & reader) -> CHIP_ERROR {
        // The message's own tags are tested first and everything else goes to the shared part.
        // This works because no entry of kSubscribeTags is below 3; with kReadTags, tag 0 would
        // name both keepSubscriptions and the attribute paths.
        if (tag == 0)
            return reader.Get(message.keepSubscriptions);
        if (tag == 1)
            return reader.Get(message.minIntervalFloorSeconds);
        if (tag == 2)
            return reader.Get(message.maxIntervalCeilingSeconds);
        bool taken = false;
        return GetRequestMember(tag, reader, message, kSubscribeTags, taken);
    });
}

CHIP_ERROR EncodeSubscribeResponse(const Transport::SubscribeResponseMessage & message, Bytes & out)
{
    return EncodeMessage(
        [&](TLV::TLVWriter & writer) -> CHIP_ERROR {
            ReturnErrorOnFailure(writer.Put(ContextTag(0), message.subscriptionId));
            return writer.Put(ContextTag(2), message.maxIntervalSeconds);
        },
        out);
}

CHIP_ERROR DecodeSubscribeResponse(const Bytes & payload, Transport::SubscribeResponseMessage & message)
{
    // Flags rather than a look at the values, because a member that was sent as 0 could not be
    // told from one that never came.
    bool haveId = false, haveInterval = false;
    message     = Transport::SubscribeResponseMessage();
    ReturnErrorOnFailure(ForEachMessageMember(payload, [&](uint8_t tag, TLV::TLVReader & reader) -> CHIP_ERROR {
        if (tag == 0)
        {
            haveId = true;
            return reader.Get(message.subscriptionId);
        }
        if (tag == 2)
        {
            haveInterval = true;
            return reader.Get(message.maxIntervalSeconds);
        }
        return CHIP_NO_ERROR;
    }));
    // Both members are required. A payload that parses but lacks either one is refused, though the
    // message may by then hold the other.
    VerifyOrReturnError(haveId && haveInterval, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return CHIP_NO_ERROR;
}

CHIP_ERROR EncodeReportData(const Transport::ReportDataMessage & message, Bytes & out)
{
    return EncodeMessage(
        [&](TLV::TLVWriter & writer) -> CHIP_ERROR {
            // Members without content are left out, including the two flags when they are false. A
            // report with nothing set is just the structure and its revision.
            if (message.subscriptionId.HasValue())
                ReturnErrorOnFailure(writer.Put(ContextTag(0), message.subscriptionId.Value()));
            if (!message.attributeReports.empty())
                ReturnErrorOnFailure(PutArray(writer, 1, message.attributeReports, [&](const Transport::AttributeReportIB & report) {
                    return PutAttributeReport(writer, report);
                }));
            if (!message.eventReports.empty())
                ReturnErrorOnFailure(PutArray(writer, 2, message.eventReports,
                                              [&](const Transport::EventReportIB & report) { return PutEventReport(writer, report); }));
            if (message.moreChunkedMessages)
                ReturnErrorOnFailure(writer.Put(ContextTag(3), true));
            if (message.suppressResponse)
                ReturnErrorOnFailure(writer.Put(ContextTag(4), true));
            return CHIP_NO_ERROR;
        },
        out);
}

CHIP_ERROR DecodeReportData(const Bytes & payload, Transport::ReportDataMessage & message)
{
    message = Transport::ReportDataMessage();
    return ForEachMessageMember(payload, [&](uint8_t tag, TLV::TLVReader & reader) -> CHIP_ERROR {
        switch (tag)
        {
        case 0: {
            // Read into a local first, so the optional is set only once the value has been read
            // successfully.
            SubscriptionId id = 0;
            ReturnErrorOnFailure(reader.Get(id));
            message.subscriptionId.SetValue(id);
            return CHIP_NO_ERROR;
        }
        case 1:
            return ForEachElement(reader, [&](TLV::TLVReader & r) {
                Transport::AttributeReportIB report;
                ReturnErrorOnFailure(GetAttributeReport(r, report));
                message.attributeReports.push_back(std::move(report));
                return CHIP_NO_ERROR;
            });
        case 2:
            return ForEachElement(reader, [&](TLV::TLVReader & r) {
                Transport::EventReportIB report;
                // Finds the header of the nearest earlier event report that is not a status,
                // searching backwards. After event A and then a status, the next report still gets
                // A's header; the first report in a message gets null. The search covers this
                // message only, so nothing carries over from an earlier chunk.
                const app::EventHeader * previous = nullptr;
                for (auto it = message.eventReports.rbegin(); it != message.eventReports.rend() && previous == nullptr; ++it)
                    if (!it->hasStatus)
                        previous = &it->header;
                // The pointer leads into the vector, so it has to be used before push_back, which
                // may move the elements and leave it dangling. It is looked up again for each
                // report for the same reason.
                ReturnErrorOnFailure(GetEventReport(r, report, previous));
                message.eventReports.push_back(std::move(report));
                return CHIP_NO_ERROR;
            });
        case 3:
            return reader.Get(message.moreChunkedMessages);
        case 4:
            return reader.Get(message.suppressResponse);
        default:
            return CHIP_NO_ERROR;
        }
    });
}

CHIP_ERROR EncodeStatusResponse(Protocols::InteractionModel::Status status, Bytes & out)
{
    return EncodeMessage([&](TLV::TLVWriter & writer) { return writer.Put(ContextTag(0), status); }, out);
}

CHIP_ERROR EncodeWriteRequest(const Transport::WriteRequestMessage & message, Bytes & out)
{
    // Only whether a time-out is set goes on the wire, never its length: 5000 ms is sent as tag 1
    // true. EncodeTimedRequest carries the number. The array of writes is present even when there
    // are none.
    return EncodeMessage(
        [&](TLV::TLVWriter & writer) -> CHIP_ERROR {
            ReturnErrorOnFailure(writer.Put(ContextTag(0), false)); // SuppressResponse
            ReturnErrorOnFailure(writer.Put(ContextTag(1), message.timedRequestTimeoutMs.HasValue()));
            ReturnErrorOnFailure(PutArray(writer, 2, message.writeRequests, [&](const Transport::AttributeDataIB & item) {
                return PutAttributeData(writer, TLV::AnonymousTag(), item.path, item.data);
            }));
            return writer.Put(ContextTag(3), false); // MoreChunkedMessages
        },
        out);
}

CHIP_ERROR DecodeWriteRequest(const Bytes & payload, Transport::WriteRequestMessage & message)
{
    message = Transport::WriteRequestMessage();
    return ForEachMessageMember(payload, [&](uint8_t tag, TLV::TLVReader & reader) -> CHIP_ERROR {
        if (tag == 1)
        {
            // A set value here means only that the write is timed; the 0 stored is a marker and
            // not a duration. When the flag is false or absent the optional stays empty.
            bool timed = false;
            ReturnErrorOnFailure(reader.Get(timed));
            // The time-out itself travels in the TimedRequest before it.
            if (timed)
                message.timedRequestTimeoutMs.SetValue(0);
            return CHIP_NO_ERROR;
        }
        if (tag == 2)
            return ForEachElement(reader, [&](TLV::TLVReader & r) {
                Transport::AttributeDataIB item;
                ReturnErrorOnFailure(GetAttributeData(r, item.path, item.data));
                message.writeRequests.push_back(std::move(item));
                return CHIP_NO_ERROR;
            });
        return CHIP_NO_ERROR;
    });
}

CHIP_ERROR EncodeWriteResponse(const Transport::WriteResponseMessage & message, Bytes & out)
{
    return EncodeMessage(
        [&](TLV::TLVWriter & writer) {
            // The array is written even when there are no statuses, so the reply has its tag 0 in
            // either case.
            return PutArray(writer, 0, message.writeResponses, [&](const Transport::AttributeStatusIB & item) {
                return PutAttributeStatus(writer, TLV::AnonymousTag(), item.path, item.status);
            });
        },
        out);
}

CHIP_ERROR DecodeWriteResponse(const Bytes & payload, Transport::WriteResponseMessage & message)
{
    // A payload without tag 0 decodes to an empty list and counts as success, just as an empty
    // array does.
    message = Transport::WriteResponseMessage();
    return ForEachMessageMember(payload, [&](uint8_t tag, TLV::TLVReader & reader) -> CHIP_ERROR {
        if (tag != 0)
            return CHIP_NO_ERROR;
        return ForEachElement(reader, [&](TLV::TLVReader & r) {
            Transport::AttributeStatusIB item;
            ReturnErrorOnFailure(GetAttributeStatus(r, item.path, item.status));
            message.writeResponses.push_back(item);
            return CHIP_NO_ERROR;
        });
    });
}

CHIP_ERROR EncodeTimedRequest(uint16_t timeoutMs, Bytes & out)
{
    return EncodeMessage([&](TLV::TLVWriter & writer) { return writer.Put(ContextTag(0), timeoutMs); }, out);
}

CHIP_ERROR DecodeTimedRequest(const Bytes & payload, uint16_t & timeoutMs)
{
    // Tells a missing time-out from one sent as 0. Without tag 0 the call fails and the caller's
    // timeoutMs is left as it was.
    bool found = false;
    ReturnErrorOnFailure(ForEachMessageMember(payload, [&](uint8_t tag, TLV::TLVReader & reader) -> CHIP_ERROR {
        if (tag != 0)
            return CHIP_NO_ERROR;
        found = true;
        return reader.Get(timeoutMs);
    }));
    VerifyOrReturnError(found, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return CHIP_NO_ERROR;
}

} // namespace InteractionModel
} // namespace chip
