// Interaction-model messages against byte sequences assembled by hand from
// the TLV rules (control octet, tag, value) and the messages' context tags.
#include <protocols/interaction_model/MessageCodec.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace chip;
using namespace chip::InteractionModel;
using Op = app::ConcreteDataAttributePath::ListOperation;
using Protocols::InteractionModel::Status;

// Turns space-separated hex bytes into a byte vector, so that expected messages can be written as
// they appear on the wire. Empty text gives an empty vector, and a token that does not begin as a
// hex number makes std::stoul throw, which fails the test.
Bytes Hex(const std::string & text)
{
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    // Tokens are split at white space only and cut down to eight bits. When a message is built
    // from several adjacent literals, each following one must start with a space: "01" joined
    // directly to "15" would read as 0115 and leave just 15.
    while (in >> byte)
        out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

// The same output vector serves every encoder, and each result is compared in full, so an encoder
// that appended to the old contents instead of replacing them would fail from the second message
// on.
TEST(InteractionMessageCodec, RequestsEncodeAsTheTlvRulesGive)
{
    Bytes out;
    ASSERT_EQ(EncodeStatusResponse(Status::Success, out), CHIP_NO_ERROR);
    // 15 opens an anonymous structure, 24 00 00 is a one-byte unsigned 0 under context tag 0, 24
    // FF 0B is the interaction model revision 11 under tag 255, and 18 closes the structure. The
    // other messages end in the same revision field.
    EXPECT_EQ(out, Hex("15 24 00 00 24 FF 0B 18"));

    Transport::ReadRequestMessage read;
    read.attributePaths.push_back(app::AttributePathParams(1, 6, 0));
    ASSERT_EQ(EncodeReadRequest(read, out), CHIP_NO_ERROR);
    // 36 00 opens the array of paths and 17 an anonymous list for one path, in which tags 2, 3 and
    // 4 hold endpoint 1, cluster 6 and attribute 0. 29 03 is a boolean true: the fabric filter is
    // on unless the caller turns it off.
    EXPECT_EQ(out, Hex("15 36 00 17 24 02 01 24 03 06 24 04 00 18 18 29 03 24 FF 0B 18"));

    // A wildcard path leaves every member out.
    Transport::SubscribeRequestMessage subscribe;
    subscribe.attributePaths.push_back(app::AttributePathParams());
    subscribe.maxIntervalCeilingSeconds = 60;
    subscribe.fabricFiltered            = false;
    ASSERT_EQ(EncodeSubscribeRequest(subscribe, out), CHIP_NO_ERROR);
    // The wildcard path shrinks to 17 18, a list opened and closed at once. Booleans carry their
    // value in the control octet, so 28 00 is keepSubscriptions false and 28 07 the fabric filter
    // switched off, while 24 02 3C is the ceiling of 60 seconds.
    EXPECT_EQ(out, Hex("15 28 00 24 01 00 24 02 3C 36 03 17 18 18 28 07 24 FF 0B 18"));

    Transport::InvokeRequestMessage invoke;
    // The timeout itself does not appear in the invoke request. Its presence only sets the timed
    // flag, 29 01, and the 500 ms travel in the separate timed request encoded below.
    invoke.timedRequestTimeoutMs.SetValue(500);
    invoke.invokeRequests.push_back({ app::ConcreteCommandPath{ 1, 6, 1 }, Hex("15 18") });
    ASSERT_EQ(EncodeInvokeRequestMessage(invoke, out), CHIP_NO_ERROR);
    // The command fields are given as an anonymous structure, 15 18, but have to sit under tag 1
    // of the command. Their control octet is therefore rewritten and the tag added, which gives 35
    // 01 18, with the contents left as they are.
    EXPECT_EQ(out, Hex("15 28 00 29 01 36 02 15 37 00 24 00 01 24 01 06 24 02 01 18 35 01 18 18 18 24 FF 0B 18"));
    ASSERT_EQ(EncodeTimedRequest(500, out), CHIP_NO_ERROR);
    // 500 is 0x01F4, too large for one byte, so the control octet changes from 24 to 25 and the
    // value follows in two bytes, low byte first.
    EXPECT_EQ(out, Hex("15 25 00 F4 01 24 FF 0B 18"));

    Transport::WriteRequestMessage write;
    write.writeRequests.push_back({ app::ConcreteDataAttributePath(0, 0x28, 5), Hex("0C 03 68 75 62") });
    ASSERT_EQ(EncodeWriteRequest(write, out), CHIP_NO_ERROR);
    // The same retagging applies to a string: 0C 03 68 75 62 becomes 2C 02 03 68 75 62, with the
    // length octet 03 still in front of the text. No data version was given, so the element starts
    // directly with its path under tag 1.
    EXPECT_EQ(out, Hex("15 28 00 28 01 36 02 15 37 01 24 02 00 24 03 28 24 04 05 18 2C 02 03 68 75 62 18 18 28 03 24 FF 0B 18"));
}

TEST(InteractionMessageCodec, ReportDataDecodesDataStatusListItemsAndEvents)
{
    // In each attribute report, tag 1 holds data and tag 0 a status. Events likewise use tag 1 for
    // data, but with the path under tag 0 and the payload under tag 7. Every 18 closes the
    // innermost open container, so the pieces must stay balanced when one of them is edited.
    const Bytes payload = Hex("15 24 00 0A 36 01"
                              // AttributeDataIB: version 0x1122, 1/6/0 = true
                              " 15 35 01 25 00 22 11 37 01 24 02 01 24 03 06 24 04 00 18 29 02 18 18"
                              // AttributeStatusIB: 1/8/0 UNSUPPORTED_CLUSTER
                              " 15 35 00 37 00 24 02 01 24 03 08 24 04 00 18 35 01 24 00 C3 18 18 18"
                              // one list item appended to 0/0x1D/0
                              " 15 35 01 37 01 24 02 00 24 03 1D 24 04 00 34 05 18 24 02 05 18 18"
                              // the whole list 0/0x1D/1
                              " 15 35 01 37 01 24 02 00 24 03 1D 24 04 01 18 36 02 18 18 18"
                              " 18 36 02"
                              // event 1/0x3B/1 number 7, info, epoch 0x1000, then one 5 ms later by delta
                              " 15 35 01 37 00 24 01 01 24 02 3B 24 03 01 18 24 01 07 24 02 01 25 03 00 10 35 07 24 00 02 18 18 18"
                              " 15 35 01 37 00 24 01 01 24 02 3B 24 03 01 18 24 02 01 24 05 05 35 07 18 18 18"
                              " 18 29 03 24 FF 0B 18");
    Transport::ReportDataMessage report;
    ASSERT_EQ(DecodeReportData(payload, report), CHIP_NO_ERROR);
    ASSERT_TRUE(report.subscriptionId.HasValue());
    EXPECT_EQ(report.subscriptionId.Value(), 10u);
    EXPECT_TRUE(report.moreChunkedMessages);
    ASSERT_EQ(report.attributeReports.size(), 4u);

    const auto & data = report.attributeReports[0];
    EXPECT_FALSE(data.hasStatus);
    EXPECT_EQ(data.path, app::ConcreteAttributePath(1, 6, 0));
    // The version is sent as 25 00 22 11, low byte first, and so reads 0x1122.
    EXPECT_EQ(data.path.mDataVersion, DataVersion(0x1122));
    EXPECT_EQ(data.path.mListOp, Op::NotList);
    // Payloads are handed on as stand-alone TLV: the tagged true 29 02 loses its context tag and
    // becomes 09. Callers can then decode the data without knowing where in the message it stood.
    EXPECT_EQ(data.data, Hex("09"));

    const auto & status = report.attributeReports[1];
    EXPECT_TRUE(status.hasStatus);
    EXPECT_EQ(status.path, app::ConcreteAttributePath(1, 8, 0));
    // The status byte C3 in the payload is UnsupportedCluster.
    EXPECT_EQ(status.status.mStatus, Status::UnsupportedCluster);

    // 34 05 in the path is a null list index, and that null is what marks an append. The item 24
    // 02 05 comes back as 04 05.
    EXPECT_EQ(report.attributeReports[2].path.mListOp, Op::AppendItem);
    EXPECT_EQ(report.attributeReports[2].data, Hex("04 05"));
    // This path has no list index and its data is an array, so it replaces the whole list, here
    // with an empty one. The boolean in the first report has no index either, but is no array and
    // stays NotList.
    EXPECT_EQ(report.attributeReports[3].path.mListOp, Op::ReplaceAll);
    EXPECT_FALSE(report.attributeReports[3].path.mDataVersion.HasValue());

    ASSERT_EQ(report.eventReports.size(), 2u);
    EXPECT_EQ(report.eventReports[0].header.mPath.mClusterId, 0x3Bu);
    EXPECT_EQ(report.eventReports[0].header.mEventNumber, 7u);
    EXPECT_TRUE(report.eventReports[0].header.mTimestamp.IsEpoch());
    EXPECT_EQ(report.eventReports[0].header.mTimestamp.mValue, 0x1000u);
    // The event payload is untagged in the same way as attribute data: 35 07 at its head becomes
    // 15.
    EXPECT_EQ(report.eventReports[0].data, Hex("15 24 00 02 18"));
    // The second event gives neither a number nor a full timestamp. Its number is the previous one
    // plus one, 7 + 1 = 8, and its time the previous time plus the delta, 0x1000 + 5 = 0x1005. The
    // decoder must therefore carry both values from one event to the next.
    EXPECT_EQ(report.eventReports[1].header.mEventNumber, 8u);
    EXPECT_EQ(report.eventReports[1].header.mTimestamp.mValue, 0x1005u);
}

TEST(InteractionMessageCodec, ResponsesDecode)
{
    Transport::SubscribeResponseMessage subscribed;
    // 26 announces a four-byte value, sent low byte first, so 78 56 34 12 reads as 0x12345678.
    ASSERT_EQ(DecodeSubscribeResponse(Hex("15 26 00 78 56 34 12 24 02 3C 24 FF 0B 18"), subscribed), CHIP_NO_ERROR);
    EXPECT_EQ(subscribed.subscriptionId, 0x12345678u);
    EXPECT_EQ(subscribed.maxIntervalSeconds, 60u);

    Transport::InvokeResponseMessage invoked;
    // Both responses contain the bytes 35 01 24 00 00 18, with different meanings. Inside the
    // first, opened by 35 01, they are a status of 0; inside the second, opened by 35 00, they are
    // the command's fields. The outer tag alone decides.
    ASSERT_EQ(DecodeInvokeResponseMessage(Hex("15 28 00 36 01"
                                              " 15 35 01 37 00 24 00 01 24 01 06 24 02 01 18 35 01 24 00 00 18 18 18"
                                              " 15 35 00 37 00 24 00 00 24 01 30 24 02 01 18 35 01 24 00 00 18 18 18"
                                              " 18 24 FF 0B 18"),
                                          invoked),
              CHIP_NO_ERROR);
    ASSERT_EQ(invoked.invokeResponses.size(), 2u);
    EXPECT_FALSE(invoked.invokeResponses[0].hasData);
    EXPECT_TRUE(invoked.invokeResponses[0].status.IsSuccess());
    EXPECT_EQ(invoked.invokeResponses[0].path, (app::ConcreteCommandPath{ 1, 6, 1 }));
    EXPECT_TRUE(invoked.invokeResponses[1].hasData);
    EXPECT_EQ(invoked.invokeResponses[1].path, (app::ConcreteCommandPath{ 0, 0x30, 1 }));
    EXPECT_EQ(invoked.invokeResponses[1].data, Hex("15 24 00 00 18"));

    Transport::WriteResponseMessage written;
    // Write responses carry a path and a status and no data. The status byte 88 is
    // UnsupportedWrite.
    ASSERT_EQ(DecodeWriteResponse(Hex("15 36 00 15 37 00 24 02 00 24 03 28 24 04 05 18 35 01 24 00 88 18 18 18 24 FF 0B 18"),
                                  written),
              CHIP_NO_ERROR);
    ASSERT_EQ(written.writeResponses.size(), 1u);
    EXPECT_EQ(written.writeResponses[0].path, app::ConcreteAttributePath(0, 0x28, 5));
    EXPECT_EQ(written.writeResponses[0].status.mStatus, Status::UnsupportedWrite);
}

// Only the refusal is checked, not the particular error code. The output messages are reused
// between calls, and nothing is claimed about what a failed decode leaves in them.
TEST(InteractionMessageCodec, MalformedAnswersAreRefused)
{
    Transport::ReportDataMessage report;
    Transport::SubscribeResponseMessage subscribed;
    Transport::InvokeResponseMessage invoked;
    // an empty AttributeReportIB; a path without its attribute; cut short; not a structure
    EXPECT_NE(DecodeReportData(Hex("15 36 01 15 18 18 18"), report), CHIP_NO_ERROR);
    // The path names endpoint 1 and cluster 6 but lacks tag 4. In a request that would mean a
    // wildcard; a report has to say exactly which attribute it is about.
    EXPECT_NE(DecodeReportData(Hex("15 36 01 15 35 01 37 01 24 02 01 24 03 06 18 29 02 18 18 18 18"), report), CHIP_NO_ERROR);
    // The bytes stop while the message, the array and the report are still open.
    EXPECT_NE(DecodeReportData(Hex("15 36 01 15 35 01"), report), CHIP_NO_ERROR);
    // A bare boolean true is valid TLV, but a message must be a structure.
    EXPECT_NE(DecodeReportData(Hex("09"), report), CHIP_NO_ERROR);
    // The subscription id is there, but the maximum interval under tag 2 and the revision field
    // are not.
    EXPECT_NE(DecodeSubscribeResponse(Hex("15 26 00 78 56 34 12 18"), subscribed), CHIP_NO_ERROR);
    // The response has a status but no command path, so it could not be matched to a command.
    EXPECT_NE(DecodeInvokeResponseMessage(Hex("15 36 01 15 35 01 35 01 24 00 00 18 18 18 18 18"), invoked), CHIP_NO_ERROR);
}

// Encoder and decoder are tested against each other here, which covers far more fields than the
// hand-written bytes. A mistake made alike in both would go unnoticed, so the byte sequences above
// remain what fixes the layout.
TEST(InteractionMessageCodec, EveryMessageReadsBackAsWritten)
{
    Transport::SubscribeRequestMessage subscribe;
    // The empty path and the concrete one must come back in the same order, the wildcard still
    // without any member set.
    subscribe.attributePaths = { app::AttributePathParams(), app::AttributePathParams(2, 0x300, 7) };
    subscribe.eventPaths     = { app::EventPathParams(1, 0x3B, 1, true) };
    subscribe.eventNumberMin.SetValue(42);
    subscribe.dataVersionFilters        = { app::DataVersionFilter(1, 6, 99), app::DataVersionFilter() };
    subscribe.minIntervalFloorSeconds   = 1;
    subscribe.maxIntervalCeilingSeconds = 30;
    subscribe.keepSubscriptions         = true;
    Bytes out;
    ASSERT_EQ(EncodeSubscribeRequest(subscribe, out), CHIP_NO_ERROR);
    Transport::SubscribeRequestMessage subscribeBack;
    ASSERT_EQ(DecodeSubscribeRequest(out, subscribeBack), CHIP_NO_ERROR);
    EXPECT_EQ(subscribeBack.attributePaths, subscribe.attributePaths);
    EXPECT_EQ(subscribeBack.eventPaths, subscribe.eventPaths);
    EXPECT_EQ(subscribeBack.eventNumberMin, EventNumber(42));
    ASSERT_EQ(subscribeBack.dataVersionFilters.size(), 1u); // the incomplete filter is not sent
    EXPECT_EQ(subscribeBack.dataVersionFilters[0].mDataVersion, DataVersion(99));
    EXPECT_EQ(subscribeBack.maxIntervalCeilingSeconds, 30u);
    EXPECT_TRUE(subscribeBack.keepSubscriptions);

    // A report far larger than the encoder's first buffer, with every list operation.
    Transport::ReportDataMessage report;
    report.subscriptionId.SetValue(3);
    // Even positions replace the item at index i and odd ones append. Each payload is 16 bytes
    // long, so 200 reports come to more than 3000 bytes of data alone, well beyond the 2000
    // checked below.
    for (uint16_t i = 0; i < 200; ++i)
    {
        Transport::AttributeReportIB item;
        item.path = app::ConcreteDataAttributePath(0, 0x1D, 0, i % 2 ? Op::AppendItem : Op::ReplaceItem, i);
        item.data = Hex("15 24 00 01 2C 01 08 30 31 32 33 34 35 36 37 18");
        report.attributeReports.push_back(item);
    }
    // Report 1 becomes a status even though its data was filled in by the loop, and the status
    // must survive the trip.
    report.attributeReports[1].hasStatus = true;
    report.attributeReports[1].status    = app::StatusIB(Status::UnsupportedAttribute);
    report.moreChunkedMessages           = true;
    ASSERT_EQ(EncodeReportData(report, out), CHIP_NO_ERROR);
    EXPECT_GT(out.size(), 2000u);
    Transport::ReportDataMessage reportBack;
    ASSERT_EQ(DecodeReportData(out, reportBack), CHIP_NO_ERROR);
    ASSERT_EQ(reportBack.attributeReports.size(), 200u);
    EXPECT_TRUE(reportBack.moreChunkedMessages);
    EXPECT_EQ(reportBack.attributeReports[1].status.mStatus, Status::UnsupportedAttribute);
    EXPECT_EQ(reportBack.attributeReports[4].path.mListOp, Op::ReplaceItem);
    // Position 4 is even, so its index must come back with it. For the append at position 5 only
    // the operation and data are compared, since an append is marked by a null index on the wire.
    EXPECT_EQ(reportBack.attributeReports[4].path.mListIndex, 4u);
    EXPECT_EQ(reportBack.attributeReports[5].path.mListOp, Op::AppendItem);
    EXPECT_EQ(reportBack.attributeReports[5].data, report.attributeReports[5].data);

    Transport::InvokeResponseMessage invoked;
    invoked.invokeResponses.push_back({ app::ConcreteCommandPath{ 1, 6, 2 }, false, {}, app::StatusIB(Status::UnsupportedCommand) });
    ASSERT_EQ(EncodeInvokeResponseMessage(invoked, out), CHIP_NO_ERROR);
    Transport::InvokeResponseMessage invokedBack;
    ASSERT_EQ(DecodeInvokeResponseMessage(out, invokedBack), CHIP_NO_ERROR);
    ASSERT_EQ(invokedBack.invokeResponses.size(), 1u);
    EXPECT_EQ(invokedBack.invokeResponses[0].status.mStatus, Status::UnsupportedCommand);
    // The single-command decoder still reads the same bytes.
    InvokeResult single;
    // This decoder yields one result with the status as a raw number, hence the cast. Both
    // decoders have to keep accepting what the encoder writes.
    ASSERT_EQ(DecodeInvokeResponse(out, single), CHIP_NO_ERROR);
    EXPECT_EQ(single.status, static_cast<uint8_t>(Status::UnsupportedCommand));

    Transport::InvokeRequestMessage request;
    request.invokeRequests.push_back({ app::ConcreteCommandPath{ 1, 8, 0 }, Hex("15 24 00 80 24 01 0A 18") });
    ASSERT_EQ(EncodeInvokeRequestMessage(request, out), CHIP_NO_ERROR);
    Transport::InvokeRequestMessage requestBack;
    ASSERT_EQ(DecodeInvokeRequestMessage(out, requestBack), CHIP_NO_ERROR);
    // Without a timeout the request is not timed, and reading it back must leave the timeout unset
    // instead of giving 0.
    EXPECT_FALSE(requestBack.timedRequestTimeoutMs.HasValue());
    ASSERT_EQ(requestBack.invokeRequests.size(), 1u);
    // The fields start with 15 before encoding and with a tagged control octet on the wire. They
    // are equal again only because the decoder restores the anonymous form.
    EXPECT_EQ(requestBack.invokeRequests[0].fields, request.invokeRequests[0].fields);
}

} // namespace
