/*
 * Encodes interaction model paths, statuses, reports and command data as TLV and reads them back.
 * The Put functions build one container each, while the Get functions walk a container with
 * ForEachMember, ignore tags they do not know and, where a block has required members, check after
 * the walk that these were seen. Attribute values, event data and command fields travel as Bytes
 * holding one encoded element: CopyAnonymous produces it and PutElement writes it back under
 * another tag. Before a Get function is called, the reader must already stand on the container to
 * be read.
 */
#include "InformationBlocks.h"

namespace chip {
namespace InteractionModel {
namespace Blocks {

using TLV::ContextTag;

namespace {

constexpr size_t kFirstBufferSize = 512;
// Far above any message the interaction model sends, so a runaway body fails.
constexpr size_t kMaxBufferSize = 1 << 20;

} // namespace

// Runs body against a larger and larger buffer until the output fits. Body starts again from
// nothing on each try, so it must write the same content every time and have no other lasting
// effect. A message of 700 bytes fails at 512, succeeds at 1024, and out is then cut to 700.
CHIP_ERROR EncodeGrowing(const std::function<CHIP_ERROR(TLV::TLVWriter &)> & body, Bytes & out)
{
    for (size_t size = kFirstBufferSize; size <= kMaxBufferSize; size *= 2)
    {
        out.assign(size, 0);
        TLV::TLVWriter writer;
        writer.Init(out.data(), out.size());
        CHIP_ERROR err = body(writer);
        if (err == CHIP_NO_ERROR)
            err = writer.Finalize();
        // Only a full buffer is worth another try; a different error would come back at any size.
        // Finalize is covered as well, since its result lands in the same variable.
        if (err == CHIP_ERROR_BUFFER_TOO_SMALL)
            continue;
        if (err != CHIP_NO_ERROR)
        {
            out.clear();
            return err;
        }
        out.resize(writer.GetLengthWritten());
        return CHIP_NO_ERROR;
    }
    // Reached when even the largest buffer, 1048576 bytes, was too small. As with other failures,
    // out is left empty.
    out.clear();
    return CHIP_ERROR_MESSAGE_TOO_LONG;
}

// Calls each for every member that has a context tag, with the reader standing on that member. A
// callback may leave a member unread, because Next skips over it, but one that enters a nested
// container must also leave it. An error from the callback ends the walk with the reader still
// inside the container, so the caller should give up on the message.
CHIP_ERROR ForEachMember(TLV::TLVReader & reader, const std::function<CHIP_ERROR(uint8_t, TLV::TLVReader &)> & each)
{
    VerifyOrReturnError(TLV::TLVTypeIsContainer(reader.GetType()), CHIP_ERROR_WRONG_TLV_TYPE);
    TLV::TLVType outer;
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        // Members with other kinds of tag are passed over, as their numbers could be mistaken for
        // the context tags the callers switch on.
        if (!TLV::IsContextTag(reader.GetTag()))
            continue;
        ReturnErrorOnFailure(each(static_cast<uint8_t>(TLV::TagNumFromTag(reader.GetTag())), reader));
    }
    // Running out of members is the normal end of the loop. Any other error means the encoding is
    // broken and is returned.
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    return reader.ExitContainer(outer);
}

// Unlike ForEachMember, this accepts only arrays and lists and does not look at tags, so every
// element reaches the callback.
CHIP_ERROR ForEachElement(TLV::TLVReader & reader, const std::function<CHIP_ERROR(TLV::TLVReader &)> & each)
{
    VerifyOrReturnError(reader.GetType() == TLV::kTLVType_Array || reader.GetType() == TLV::kTLVType_List,
                        CHIP_ERROR_WRONG_TLV_TYPE);
    TLV::TLVType outer;
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
        ReturnErrorOnFailure(each(reader));
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    return reader.ExitContainer(outer);
}

// Entry point for a whole payload: the first element must be a structure with an anonymous tag,
// otherwise the error from Next is returned and the callback does not run.
CHIP_ERROR ForEachMessageMember(const Bytes & payload, const std::function<CHIP_ERROR(uint8_t, TLV::TLVReader &)> & each)
{
    TLV::TLVReader reader;
    reader.Init(payload.data(), payload.size());
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    return ForEachMember(reader, each);
}

CHIP_ERROR CopyAnonymous(TLV::TLVReader & reader, Bytes & out)
{
    // The reader has already consumed the head of the current element, so the remaining length
    // does not count it. The extra 16 bytes leave room to write that head again; with 20 bytes
    // remaining, the buffer is 36 bytes and is trimmed after the copy.
    const size_t bound = reader.GetRemainingLength() + 16;
    out.assign(bound, 0);
    TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    // The tag is dropped here so that the bytes stand on their own, and PutElement can later give
    // the element whatever tag its new place needs.
    ReturnErrorOnFailure(writer.CopyElement(TLV::AnonymousTag(), reader));
    ReturnErrorOnFailure(writer.Finalize());
    out.resize(writer.GetLengthWritten());
    return CHIP_NO_ERROR;
}

// Element must hold a complete encoded element; only the first one is copied.
CHIP_ERROR PutElement(TLV::TLVWriter & writer, TLV::Tag tag, const Bytes & element)
{
    TLV::TLVReader reader;
    reader.Init(element.data(), element.size());
    CHIP_ERROR err = reader.Next();
    // Empty bytes make Next report the end of the data. That would look like a normal end to a
    // caller walking a container, so it becomes an invalid argument instead.
    VerifyOrReturnError(err == CHIP_NO_ERROR, err == CHIP_ERROR_END_OF_TLV ? CHIP_ERROR_INVALID_ARGUMENT : err);
    return writer.CopyElement(tag, reader);
}

// A wildcard is expressed by leaving the member out. A path with only cluster 6 set is therefore a
// list holding just tag 3, and GetAttributePath reads the missing members back as wildcards.
CHIP_ERROR PutAttributePath(TLV::TLVWriter & writer, TLV::Tag tag, const app::AttributePathParams & path)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_List, outer));
    if (!path.HasWildcardEndpointId())
        ReturnErrorOnFailure(writer.Put(ContextTag(2), path.mEndpointId));
    if (!path.HasWildcardClusterId())
        ReturnErrorOnFailure(writer.Put(ContextTag(3), path.mClusterId));
    if (!path.HasWildcardAttributeId())
        ReturnErrorOnFailure(writer.Put(ContextTag(4), path.mAttributeId));
    if (!path.HasWildcardListIndex())
        ReturnErrorOnFailure(writer.Put(ContextTag(5), path.mListIndex));
    return writer.EndContainer(outer);
}

CHIP_ERROR GetAttributePath(TLV::TLVReader & reader, app::AttributePathParams & path)
{
    // The reset matters because absent members are not touched below; without it, ids from an
    // earlier path would remain.
    path = app::AttributePathParams();
    return ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        switch (tag)
        {
        case 2:
            return r.Get(path.mEndpointId);
        case 3:
            return r.Get(path.mClusterId);
        case 4:
            return r.Get(path.mAttributeId);
        case 5:
            // A null index has no number to read, so mListIndex keeps the value it got from the
            // reset.
            return r.GetType() == TLV::kTLVType_Null ? CHIP_NO_ERROR : r.Get(path.mListIndex);
        default:
            return CHIP_NO_ERROR;
        }
    });
}

// Writes all three ids, since a concrete path has no wildcards. The list index depends on the
// operation: null for an append, a number for replacing or deleting one item, and nothing
// otherwise. ReplaceItem and DeleteItem look the same here; the reader tells them apart by whether
// the data is null.
CHIP_ERROR PutDataAttributePath(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteDataAttributePath & path)
{
    using Op = app::ConcreteDataAttributePath::ListOperation;
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_List, outer));
    ReturnErrorOnFailure(writer.Put(ContextTag(2), path.mEndpointId));
    ReturnErrorOnFailure(writer.Put(ContextTag(3), path.mClusterId));
    ReturnErrorOnFailure(writer.Put(ContextTag(4), path.mAttributeId));
    if (path.mListOp == Op::AppendItem)
        ReturnErrorOnFailure(writer.PutNull(ContextTag(5)));
    else if (path.mListOp == Op::ReplaceItem || path.mListOp == Op::DeleteItem)
        ReturnErrorOnFailure(writer.Put(ContextTag(5), path.mListIndex));
    return writer.EndContainer(outer);
}

// Fills in the three ids and returns the list index separately, because its meaning depends on the
// type of the data, which this function does not see. Other fields of path are left alone, and
// GetAttributeData relies on that to keep a data version it has already read.
CHIP_ERROR GetDataAttributePath(TLV::TLVReader & reader, app::ConcreteDataAttributePath & path, ReportedListIndex & listIndex)
{
    bool endpoint = false, cluster = false, attribute = false;
    listIndex = ReportedListIndex();
    ReturnErrorOnFailure(ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        switch (tag)
        {
        case 2:
            endpoint = true;
            return r.Get(path.mEndpointId);
        case 3:
            cluster = true;
            return r.Get(path.mClusterId);
        case 4:
            attribute = true;
            return r.Get(path.mAttributeId);
        case 5:
            listIndex.present = true;
            // Null and absent are recorded as different cases: null later means append, while
            // absent means the data covers the whole attribute.
            listIndex.isNull  = r.GetType() == TLV::kTLVType_Null;
            return listIndex.isNull ? CHIP_NO_ERROR : r.Get(listIndex.index);
        default:
            return CHIP_NO_ERROR;
        }
    }));
    // A report names a concrete path; tag compression is not used towards a controller.
    VerifyOrReturnError(endpoint && cluster && attribute, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return CHIP_NO_ERROR;
}

// Derives the list operation from the index and the data type together. With no index, an array
// means ReplaceAll and any other type NotList. A null index means AppendItem. Index 2 with null
// data means DeleteItem at 2, and index 2 with other data means ReplaceItem at 2.
void ApplyListIndex(const ReportedListIndex & listIndex, TLV::TLVType dataType, app::ConcreteDataAttributePath & path)
{
    using Op = app::ConcreteDataAttributePath::ListOperation;
    if (!listIndex.present)
        path.mListOp = dataType == TLV::kTLVType_Array ? Op::ReplaceAll : Op::NotList;
    else if (listIndex.isNull)
        path.mListOp = Op::AppendItem;
    else
    {
        path.mListOp    = dataType == TLV::kTLVType_Null ? Op::DeleteItem : Op::ReplaceItem;
        path.mListIndex = listIndex.index;
    }
}

// Follows the same rule as attribute paths, where a missing member is a wildcard, but event paths
// number their tags from 1 instead of 2. The urgent flag is written only when true, so its absence
// reads back as the default.
CHIP_ERROR PutEventPath(TLV::TLVWriter & writer, TLV::Tag tag, const app::EventPathParams & path)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_List, outer));
    if (!path.HasWildcardEndpointId())
        ReturnErrorOnFailure(writer.Put(ContextTag(1), path.mEndpointId));
    if (!path.HasWildcardClusterId())
        ReturnErrorOnFailure(writer.Put(ContextTag(2), path.mClusterId));
    if (!path.HasWildcardEventId())
        ReturnErrorOnFailure(writer.Put(ContextTag(3), path.mEventId));
    if (path.mIsUrgentEvent)
        ReturnErrorOnFailure(writer.Put(ContextTag(4), true));
    return writer.EndContainer(outer);
}

CHIP_ERROR GetEventPath(TLV::TLVReader & reader, app::EventPathParams & path)
{
    // Clears ids and the urgent flag left over from an earlier use, as absent members are not
    // assigned below.
    path = app::EventPathParams();
    return ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        switch (tag)
        {
        case 1:
            return r.Get(path.mEndpointId);
        case 2:
            return r.Get(path.mClusterId);
        case 3:
            return r.Get(path.mEventId);
        case 4:
            return r.Get(path.mIsUrgentEvent);
        default:
            return CHIP_NO_ERROR;
        }
    });
}

// All three ids are always written, because GetCommandPath rejects a path that lacks one of them.
CHIP_ERROR PutCommandPath(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteCommandPath & path)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_List, outer));
    ReturnErrorOnFailure(writer.Put(ContextTag(0), path.mEndpointId));
    ReturnErrorOnFailure(writer.Put(ContextTag(1), path.mClusterId));
    ReturnErrorOnFailure(writer.Put(ContextTag(2), path.mCommandId));
    return writer.EndContainer(outer);
}

CHIP_ERROR GetCommandPath(TLV::TLVReader & reader, app::ConcreteCommandPath & path)
{
    // Each id sets its own bit, 1, 2 or 4, so a full path adds up to 7. With the command id
    // missing the result is 3 and the path is rejected as malformed. A repeated member sets the
    // same bit again and cannot stand in for a missing one.
    unsigned seen = 0;
    ReturnErrorOnFailure(ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        switch (tag)
        {
        case 0:
            seen |= 1;
            return r.Get(path.mEndpointId);
        case 1:
            seen |= 2;
            return r.Get(path.mClusterId);
        case 2:
            seen |= 4;
            return r.Get(path.mCommandId);
        default:
            return CHIP_NO_ERROR;
        }
    }));
    VerifyOrReturnError(seen == 7, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return CHIP_NO_ERROR;
}

// The general status is written even for success, since GetStatus requires it. The cluster code is
// added only when there is one.
CHIP_ERROR PutStatus(TLV::TLVWriter & writer, TLV::Tag tag, const app::StatusIB & status)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(ContextTag(0), status.mStatus));
    if (status.mClusterStatus.HasValue())
        ReturnErrorOnFailure(writer.Put(ContextTag(1), status.mClusterStatus.Value()));
    return writer.EndContainer(outer);
}

CHIP_ERROR GetStatus(TLV::TLVReader & reader, app::StatusIB & status)
{
    status     = app::StatusIB();
    bool found = false;
    ReturnErrorOnFailure(ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        if (tag == 0)
        {
            found = true;
            return r.Get(status.mStatus);
        }
        if (tag == 1)
        {
            // Read into a local first, so that mClusterStatus gets a value only if the read
            // succeeded.
            app::ClusterStatus code = 0;
            ReturnErrorOnFailure(r.Get(code));
            status.mClusterStatus.SetValue(code);
        }
        return CHIP_NO_ERROR;
    }));
    // The cluster code is optional, but a status block without the general status is malformed.
    VerifyOrReturnError(found, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return CHIP_NO_ERROR;
}

// Pairs a path with a status. The path is rebuilt from the three ids because PutDataAttributePath
// takes the data form of a path.
CHIP_ERROR PutAttributeStatus(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteAttributePath & path,
                              const app::StatusIB & status)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(PutDataAttributePath(writer, ContextTag(0), app::ConcreteDataAttributePath(path.mEndpointId, path.mClusterId,
                                                                                                      path.mAttributeId)));
    ReturnErrorOnFailure(PutStatus(writer, ContextTag(1), status));
    return writer.EndContainer(outer);
}

CHIP_ERROR GetAttributeStatus(TLV::TLVReader & reader, app::ConcreteAttributePath & path, app::StatusIB & status)
{
    bool havePath = false, haveStatus = false;
    ReturnErrorOnFailure(ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        if (tag == 0)
        {
            app::ConcreteDataAttributePath dataPath;
            ReportedListIndex index;
            // The list index is read and then dropped, as a status applies to the attribute named
            // by the three ids.
            ReturnErrorOnFailure(GetDataAttributePath(r, dataPath, index));
            path     = dataPath;
            havePath = true;
        }
        else if (tag == 1)
        {
            haveStatus = true;
            return GetStatus(r, status);
        }
        return CHIP_NO_ERROR;
    }));
    // Both parts are needed: a status without a path could not be matched to an attribute, and a
    // path without a status says nothing about the outcome.
    VerifyOrReturnError(havePath && haveStatus, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return CHIP_NO_ERROR;
}

// Data must hold one encoded element. Empty bytes make PutElement fail, and the container is then
// left unfinished, so the caller has to discard the output.
CHIP_ERROR PutAttributeData(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteDataAttributePath & path, const Bytes & data)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    if (path.mDataVersion.HasValue())
        ReturnErrorOnFailure(writer.Put(ContextTag(0), path.mDataVersion.Value()));
    ReturnErrorOnFailure(PutDataAttributePath(writer, ContextTag(1), path));
    ReturnErrorOnFailure(PutElement(writer, ContextTag(2), data));
    return writer.EndContainer(outer);
}

CHIP_ERROR GetAttributeData(TLV::TLVReader & reader, app::ConcreteDataAttributePath & path, Bytes & data)
{
    bool havePath = false, haveData = false;
    ReportedListIndex index;
    TLV::TLVType dataType = TLV::kTLVType_NotSpecified;
    // Starts from an empty path so that a missing version reads as no version. The reset happens
    // before the walk, as the members then fill the path piece by piece.
    path                  = app::ConcreteDataAttributePath();
    ReturnErrorOnFailure(ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        switch (tag)
        {
        case 0: {
            DataVersion version = 0;
            ReturnErrorOnFailure(r.Get(version));
            path.mDataVersion.SetValue(version);
            return CHIP_NO_ERROR;
        }
        case 1:
            havePath = true;
            return GetDataAttributePath(r, path, index);
        case 2:
            haveData = true;
            // The type is noted before the copy, while the reader still stands on the data
            // element. ApplyListIndex needs it to choose the operation.
            dataType = r.GetType();
            return CopyAnonymous(r, data);
        default:
            return CHIP_NO_ERROR;
        }
    }));
    VerifyOrReturnError(havePath && haveData, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    // Must wait until the walk is over, because the operation needs both the index from the path
    // and the type of the data, and these are separate members.
    ApplyListIndex(index, dataType, path);
    return CHIP_NO_ERROR;
}

// An attribute report holds exactly one of two things: a status under tag 0 or data under tag 1.
// The flag hasStatus decides which, and the other fields of the report are not written.
CHIP_ERROR PutAttributeReport(TLV::TLVWriter & writer, const Transport::AttributeReportIB & report)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    if (report.hasStatus)
        ReturnErrorOnFailure(PutAttributeStatus(writer, ContextTag(0), report.path, report.status));
    else
        ReturnErrorOnFailure(PutAttributeData(writer, ContextTag(1), report.path, report.data));
    return writer.EndContainer(outer);
}

CHIP_ERROR GetAttributeReport(TLV::TLVReader & reader, Transport::AttributeReportIB & report)
{
    // Without the reset, a report object used before could keep hasStatus set while new data is
    // read into it.
    report     = Transport::AttributeReportIB();
    bool found = false;
    ReturnErrorOnFailure(ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        if (tag == 0)
        {
            found            = true;
            report.hasStatus = true;
            app::ConcreteAttributePath path;
            ReturnErrorOnFailure(GetAttributeStatus(r, path, report.status));
            report.path = app::ConcreteDataAttributePath(path.mEndpointId, path.mClusterId, path.mAttributeId);
            return CHIP_NO_ERROR;
        }
        if (tag == 1)
        {
            found = true;
            return GetAttributeData(r, report.path, report.data);
        }
        return CHIP_NO_ERROR;
    }));
    // A report with neither a status nor data is malformed. Unknown members alone do not count as
    // content.
    VerifyOrReturnError(found, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return CHIP_NO_ERROR;
}

// Writes either a status or the event data, chosen by hasStatus. The event number and timestamp
// are written in full rather than as differences, so an event written here can be read without
// knowing the one before it.
CHIP_ERROR PutEventReport(TLV::TLVWriter & writer, const Transport::EventReportIB & report)
{
    const app::ConcreteEventPath & concrete = report.header.mPath;
    const app::EventPathParams path(concrete.mEndpointId, concrete.mClusterId, concrete.mEventId);
    TLV::TLVType outer, inner;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    if (report.hasStatus)
    {
        ReturnErrorOnFailure(writer.StartContainer(ContextTag(0), TLV::kTLVType_Structure, inner));
        ReturnErrorOnFailure(PutEventPath(writer, ContextTag(0), path));
        ReturnErrorOnFailure(PutStatus(writer, ContextTag(1), report.status));
    }
    else
    {
        ReturnErrorOnFailure(writer.StartContainer(ContextTag(1), TLV::kTLVType_Structure, inner));
        ReturnErrorOnFailure(PutEventPath(writer, ContextTag(0), path));
        ReturnErrorOnFailure(writer.Put(ContextTag(1), report.header.mEventNumber));
        ReturnErrorOnFailure(writer.Put(ContextTag(2), report.header.mPriorityLevel));
        // The tag carries the kind of clock: 3 for epoch time and 4 for system time.
        // GetEventReport uses the tag to restore the timestamp type.
        ReturnErrorOnFailure(writer.Put(ContextTag(report.header.mTimestamp.IsEpoch() ? 3 : 4), report.header.mTimestamp.mValue));
        ReturnErrorOnFailure(PutElement(writer, ContextTag(7), report.data));
    }
    // The inner container must be closed before the outer one, and both branches above leave it
    // open for this shared step.
    ReturnErrorOnFailure(writer.EndContainer(inner));
    return writer.EndContainer(outer);
}

// Reads one event. The caller passes the header of the preceding event, or null for the first, so
// that shortened numbers and times can be completed. That header must not be the one inside
// report, because the reset below would wipe it before it is used.
CHIP_ERROR GetEventReport(TLV::TLVReader & reader, Transport::EventReportIB & report, const app::EventHeader * previous)
{
    report     = Transport::EventReportIB();
    bool found = false;
    // Shared by the status and data branches. Only the three ids are taken over; the urgent flag
    // belongs to requests and has no place in the event header.
    auto takePath = [&](TLV::TLVReader & r) -> CHIP_ERROR {
        app::EventPathParams path;
        ReturnErrorOnFailure(GetEventPath(r, path));
        report.header.mPath.mEndpointId = path.mEndpointId;
        report.header.mPath.mClusterId  = path.mClusterId;
        report.header.mPath.mEventId    = path.mEventId;
        return CHIP_NO_ERROR;
    };
    ReturnErrorOnFailure(ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        if (tag == 0)
        {
            found            = true;
            report.hasStatus = true;
            return ForEachMember(r, [&](uint8_t inner, TLV::TLVReader & m) -> CHIP_ERROR {
                if (inner == 0)
                    return takePath(m);
                if (inner == 1)
                    return GetStatus(m, report.status);
                return CHIP_NO_ERROR;
            });
        }
        // Tags other than 0 and 1 are skipped and do not set found.
        if (tag != 1)
            return CHIP_NO_ERROR;
        found             = true;
        bool haveNumber   = false;
        bool haveData     = false;
        app::EventHeader & header = report.header;
        ReturnErrorOnFailure(ForEachMember(r, [&](uint8_t inner, TLV::TLVReader & m) -> CHIP_ERROR {
            uint64_t value = 0;
            switch (inner)
            {
            case 0:
                return takePath(m);
            case 1:
                haveNumber = true;
                return m.Get(header.mEventNumber);
            case 2:
                return m.Get(header.mPriorityLevel);
            case 3:
            case 4:
                ReturnErrorOnFailure(m.Get(value));
                header.mTimestamp = app::Timestamp(inner == 3 ? app::Timestamp::Type::kEpoch : app::Timestamp::Type::kSystem, value);
                return CHIP_NO_ERROR;
            case 5:
            case 6:
                ReturnErrorOnFailure(m.Get(value));
                // A delta counts from the previous event of the same report.
                header.mTimestamp = app::Timestamp(inner == 5 ? app::Timestamp::Type::kEpoch : app::Timestamp::Type::kSystem,
                                                   (previous != nullptr ? previous->mTimestamp.mValue : 0) + value);
                return CHIP_NO_ERROR;
            case 7:
                haveData = true;
                return CopyAnonymous(m, report.data);
            default:
                return CHIP_NO_ERROR;
            }
        }));
        // A left out number means the next one in sequence, so after event 41 this becomes 42.
        // Without a previous event the header keeps its default number.
        if (!haveNumber && previous != nullptr)
            header.mEventNumber = previous->mEventNumber + 1;
        // The event data is required in this branch, while a missing number or timestamp is
        // accepted.
        VerifyOrReturnError(haveData, CHIP_ERROR_IM_MALFORMED_RESPONSE);
        return CHIP_NO_ERROR;
    }));
    // Neither a status nor an event was present, so there is nothing to report.
    VerifyOrReturnError(found, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return CHIP_NO_ERROR;
}

// Fields must contain an encoded element even when the command has no arguments, since PutElement
// rejects empty bytes. An encoded empty structure serves in that case.
CHIP_ERROR PutCommandData(TLV::TLVWriter & writer, TLV::Tag tag, const app::ConcreteCommandPath & path, const Bytes & fields)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(PutCommandPath(writer, ContextTag(0), path));
    ReturnErrorOnFailure(PutElement(writer, ContextTag(1), fields));
    return writer.EndContainer(outer);
}

CHIP_ERROR GetCommandData(TLV::TLVReader & reader, app::ConcreteCommandPath & path, Bytes & fields)
{
    bool havePath = false, haveFields = false;
    ReturnErrorOnFailure(ForEachMember(reader, [&](uint8_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        if (tag == 0)
        {
            havePath = true;
            return GetCommandPath(r, path);
        }
        if (tag == 1)
        {
            // Set before the copy, but a failed copy ends the walk with its error, so the default
            // fields below cannot hide it.
            haveFields = true;
            return CopyAnonymous(r, fields);
        }
        return CHIP_NO_ERROR;
    }));
    // Only the path is required. Missing fields are replaced below, so that a caller can decode
    // them the same way in both cases.
    VerifyOrReturnError(havePath, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    // A command without fields is an empty structure to its reader.
    if (!haveFields)
        fields = { 0x15, 0x18 };
    return CHIP_NO_ERROR;
}

} // namespace Blocks
} // namespace InteractionModel
} // namespace chip
