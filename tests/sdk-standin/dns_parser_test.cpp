/*
 * Checks a DNS message parser and writer against each other and against hand-made bytes.
 * BuildResponse writes a device's answer, ParsePacket walks it and reports to a Collector, and the
 * tests decode the collected data with the type-specific parsers. Where a name may be compressed,
 * those parsers also get the whole packet, because a pointer can lead outside the record. The
 * collected data are views into the packet, which must stay alive and unchanged while they are
 * used.
 */
#include <lib/dnssd/minimal_mdns/Parser.h>
#include <lib/dnssd/minimal_mdns/Query.h>
#include <lib/dnssd/minimal_mdns/RecordData.h>
#include <lib/dnssd/minimal_mdns/core/RecordWriter.h>
#include <system/SystemPacketBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace mdns::Minimal;
using Bytes = std::vector<uint8_t>;

// Joins the labels with dots. Next() returns false both at the end of a name and at a malformed
// part, so IsValid() has to be asked afterwards; labels already gathered from a bad name are
// dropped. The root name gives an empty string.
std::string NameText(SerializedQNameIterator it)
{
    std::string text;
    while (it.Next())
        text += (text.empty() ? "" : ".") + std::string(it.Value());
    return it.IsValid() ? text : "<invalid>";
}

struct Record
{
    ResourceType section;
    QType type;
    std::string name;
    BytesRange data;
};

class Collector : public ParserDelegate
{
public:
    void OnHeader(ConstHeaderRef & header) override { headers++; }
    void OnQuery(const QueryData & data) override { queries.push_back(NameText(data.GetName())); }
    void OnResource(ResourceType type, const ResourceData & data) override
    {
        records.push_back(Record{ type, data.GetType(), NameText(data.GetName()), data.GetData() });
    }

    int headers = 0;
    std::vector<std::string> queries;
    std::vector<Record> records;
};

const QNamePart kMatterService[] = { "_matter", "_tcp", "local" };
const QNamePart kInstance[]      = { "2906C908D115D362-8FC7772401CD0696", "_matter", "_tcp", "local" };
const QNamePart kHost[]          = { "B75AFB458ECD4F52", "local" };

// A response as a device sends it: PTR, SRV and TXT answers, A and AAAA
// additionals, names compressed by the writer.
Bytes BuildResponse()
{
    Bytes buffer(512);
    chip::Encoding::BigEndian::BufferWriter out(buffer.data(), buffer.size());
    RecordWriter writer(&out);
    // Header space is left first so that compression pointers, which count from the start of the
    // message, come out right; the header itself is filled in last.
    out.Skip(ConstHeaderRef::kSizeBytes);

    // name, type, class IN, TTL 120, data length
    auto recordHeader = [&](const QNamePart * name, size_t count, QType type, uint16_t length) {
        writer.WriteQName(FullQName{ name, count }).Put16(static_cast<uint16_t>(type)).Put16(1).Put32(120);
        writer.Put16(length);
    };
    // PTR: its data is the (compressed) instance name; measure it by writing it.
    {
        writer.WriteQName(FullQName{ kMatterService, 3 }).Put16(static_cast<uint16_t>(QType::PTR)).Put16(1).Put32(120);
        const size_t lengthAt = out.Needed();
        writer.Put16(0);
        const size_t dataAt = out.Needed();
        writer.WriteQName(FullQName{ kInstance, 4 });
        // The 33-character instance label takes 34 bytes and the rest is a 2-byte pointer to the
        // service name already written, so the length is 36, stored high byte first as 0, 36.
        const size_t length  = out.Needed() - dataAt;
        buffer[lengthAt]     = static_cast<uint8_t>(length >> 8);
        buffer[lengthAt + 1] = static_cast<uint8_t>(length);
    }
    {
        // priority, weight, port, then the host: its label and a pointer to "local"
        recordHeader(kInstance, 4, QType::SRV, 6 + 1 + 16 + 2);
        writer.Put16(0).Put16(0).Put16(5540);
        const size_t before = out.Needed();
        writer.WriteQName(FullQName{ kHost, 2 });
        // Guards the fixed length of 25 given above: 6 bytes of numbers plus these 19. Without
        // compression of "local" the name would take 24 bytes and the record length would be
        // wrong.
        EXPECT_EQ(out.Needed() - before, 1 + 16 + 2u);
    }
    {
        // "T=10": entries are handed out whole, with the value after the first '='
        const Bytes entries = { 4, 'T', '=', '1', '0', 6, 'D', '=', '3', '8', '4', '0', 3, 'S', 'I', 'I' };
        recordHeader(kInstance, 4, QType::TXT, static_cast<uint16_t>(entries.size()));
        writer.PutBytes(entries.data(), entries.size());
    }
    {
        recordHeader(kHost, 2, QType::A, 4);
        const uint8_t v4[] = { 192, 168, 1, 20 };
        writer.PutBytes(v4, 4);
        recordHeader(kHost, 2, QType::AAAA, 16);
        const uint8_t v6[] = { 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
        writer.PutBytes(v6, 16);
    }
    EXPECT_TRUE(writer.Fit());
    // Trimmed to the bytes written. With zeros left after the last record, a cut inside them would
    // harm no record and the truncation test would not hold.
    buffer.resize(out.Needed());
    HeaderRef header(buffer.data());
    // Records carry no section mark; the counts decide. The first three written are read as
    // answers and the next two as additionals, so the order above has to match.
    header.Clear().SetFlags(BitPackedFlags().SetResponse().SetAuthoritative()).SetAnswerCount(3).SetAdditionalCount(2);
    return buffer;
}

class TxtCollector : public TxtRecordDelegate
{
public:
    // An entry without '=' arrives with an empty value: "SII" becomes { "SII", "" }.
    void OnRecord(const BytesRange & name, const BytesRange & value) override
    {
        entries.emplace_back(std::string(name.Start(), name.End()), std::string(value.Start(), value.End()));
    }
    std::vector<std::pair<std::string, std::string>> entries;
};

TEST(DnsParserTest, EveryRecordTypeOfADeviceResponse)
{
    Bytes packet = BuildResponse();
    const BytesRange range(packet.data(), packet.data() + packet.size());
    Collector collector;
    ASSERT_TRUE(ParsePacket(range, &collector));
    ASSERT_EQ(collector.records.size(), 5u);

    const Record & ptr = collector.records[0];
    EXPECT_EQ(ptr.section, ResourceType::kAnswer);
    EXPECT_EQ(ptr.name, "_matter._tcp.local");
    SerializedQNameIterator target;
    ASSERT_TRUE(ParsePtrRecord(ptr.data, range, &target));
    EXPECT_EQ(NameText(target), "2906C908D115D362-8FC7772401CD0696._matter._tcp.local");
    EXPECT_TRUE(target == (FullQName{ kInstance, 4 }));
    // The name takes 36 bytes compressed and 54 in full, so 40 tells the two apart.
    EXPECT_LT(ptr.data.Size(), 40u) << "the instance name was compressed";

    const Record & srv = collector.records[1];
    EXPECT_EQ(srv.name, "2906C908D115D362-8FC7772401CD0696._matter._tcp.local");
    SrvRecord srvRecord;
    // The packet is needed besides the data, because the host name ends in a pointer to a "local"
    // written in an earlier record.
    ASSERT_TRUE(srvRecord.Parse(srv.data, range));
    EXPECT_EQ(srvRecord.GetPort(), 5540);
    EXPECT_EQ(NameText(srvRecord.GetName()), "B75AFB458ECD4F52.local");

    TxtCollector txt;
    ASSERT_TRUE(ParseTxtRecord(collector.records[2].data, &txt));
    using Entry = std::pair<std::string, std::string>;
    EXPECT_EQ(txt.entries, (std::vector<Entry>{ { "T", "10" }, { "D", "3840" }, { "SII", "" } }));

    chip::Inet::IPAddress address;
    char text[chip::Inet::IPAddress::kMaxStringLength];
    EXPECT_EQ(collector.records[3].section, ResourceType::kAdditional);
    ASSERT_TRUE(ParseARecord(collector.records[3].data, &address));
    EXPECT_STREQ(address.ToString(text, sizeof(text)), "192.168.1.20");
    ASSERT_TRUE(ParseAAAARecord(collector.records[4].data, &address));
    EXPECT_STREQ(address.ToString(text, sizeof(text)), "fe80::1");
    EXPECT_FALSE(ParseARecord(collector.records[4].data, &address)) << "an A record is exactly 4 bytes";
    EXPECT_FALSE(ParseAAAARecord(collector.records[3].data, &address));
}

// Every cut of a valid packet fails cleanly: the delegate sees only the records
// before the cut, and the parser reads nothing beyond it (ASan checks that: the
// copy is exactly as long as the cut).
TEST(DnsParserTest, EveryTruncationIsRejected)
{
    const Bytes packet = BuildResponse();
    for (size_t length = 0; length < packet.size(); ++length)
    {
        Bytes cut(packet.begin(), packet.begin() + static_cast<long>(length));
        Collector collector;
        EXPECT_FALSE(ParsePacket(BytesRange(cut.data(), cut.data() + cut.size()), &collector)) << "length " << length;
        EXPECT_LT(collector.records.size(), 5u);
    }
}

// Only the low byte of the count is stored, so answers must stay below 256. 0x84 sets the response
// and authoritative bits.
Bytes HeaderWithAnswers(uint16_t answers)
{
    Bytes packet(12, 0);
    packet[2] = 0x84;
    packet[7] = static_cast<uint8_t>(answers);
    return packet;
}

// One question for "local" (offset 12, so names can point back at it), then
// one A record whose name is the given raw bytes, at offset 23.
constexpr uint8_t kRecordNameOffset = 23;
// The header takes 12 bytes and the question 11 (7 for its name, 4 for type and class), hence 12 +
// 11 = 23. After the name come type A, class IN, TTL 120, length 4 and the address 10.0.0.1.
Bytes PacketWithName(const Bytes & name)
{
    Bytes packet = HeaderWithAnswers(1);
    // Low byte of the question count; without it the parser would take the question's bytes for
    // the answer record.
    packet[5]                  = 1;
    const uint8_t question[]   = { 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 12, 0, 1 };
    packet.insert(packet.end(), question, question + sizeof(question));
    packet.insert(packet.end(), name.begin(), name.end());
    const uint8_t rest[] = { 0, 1, 0, 1, 0, 0, 0, 120, 0, 4, 10, 0, 0, 1 };
    packet.insert(packet.end(), rest, rest + sizeof(rest));
    return packet;
}

// Keeps two failures apart: "<unparsed>" means ParsePacket itself gave up, while "<invalid>", from
// NameText, means the packet could be walked but the name could not be read.
std::string FirstRecordName(const Bytes & packet)
{
    Collector collector;
    if (!ParsePacket(BytesRange(packet.data(), packet.data() + packet.size()), &collector))
        return "<unparsed>";
    return collector.records.empty() ? "<none>" : collector.records[0].name;
}

TEST(DnsParserTest, HostileNamesReadAsInvalidWithoutLoopingOrOverreading)
{
    // Each label has 60 characters, within the limit of 63, so only the total is at fault: 5 * 61
    // + 1 = 306 bytes against a limit of 255.
    Bytes longName;
    for (int i = 0; i < 5; ++i)
    {
        longName.push_back(60);
        longName.insert(longName.end(), 60, 'x');
    }
    longName.push_back(0);

    // A pointer is two bytes long wherever it leads, so the record's end can be found and a bad
    // target shows only when the name is read. A reserved label kind, or a label running off the
    // packet, leaves no end to find, so the packet is refused. The forward pointer leads to offset
    // 25, a zero byte that would read as a root name, so it must fail for its direction.
    const struct
    {
        const char * what;
        Bytes name;
        std::string expected;
    } cases[] = {
        { "plain labels", { 3, 'a', 'b', 'c', 5, 'l', 'o', 'c', 'a', 'l', 0 }, "abc.local" },
        { "root name", { 0 }, "" },
        { "pointer back to the question's name", { 1, 'x', 0xC0, 12 }, "x.local" },
        { "pointer to itself", { 0xC0, kRecordNameOffset }, "<invalid>" },
        { "forward pointer", { 0xC0, kRecordNameOffset + 2 }, "<invalid>" },
        { "pointer past the packet", { 0xC0, 0xFF }, "<invalid>" },
        { "14-bit pointer past the packet", { 0xFF, 0xFF }, "<invalid>" },
        { "pointer into the header", { 0xC0, 2 }, "<invalid>" },
        { "reserved label kind", { 0x41, 'a', 0 }, "<unparsed>" },
        { "label longer than the packet", { 63, 'a' }, "<unparsed>" },
        { "name over 255 bytes", longName, "<invalid>" },
    };
    for (const auto & c : cases)
        EXPECT_EQ(FirstRecordName(PacketWithName(c.name)), c.expected) << c.what;
}

TEST(DnsParserTest, PointerChainsMustKeepGoingBackwards)
{
    // 12: "local"; 19: "b" + ptr 12; 23: "a" + ptr 19; 27: ptr 29; 29: ptr 27
    Bytes packet = HeaderWithAnswers(0);
    const uint8_t bytes[] = { 5, 'l', 'o', 'c', 'a', 'l', 0, 1, 'b', 0xC0, 12, 1, 'a', 0xC0, 19, 0xC0, 29, 0xC0, 27 };
    packet.insert(packet.end(), bytes, bytes + sizeof(bytes));
    const BytesRange whole(packet.data(), packet.data() + packet.size());
    EXPECT_EQ(NameText(SerializedQNameIterator(whole, packet.data() + 23)), "a.b.local");
    // From 29 the first hop goes back to 27, but the next goes forward to 29 and must end the
    // walk, which would otherwise go round forever.
    EXPECT_EQ(NameText(SerializedQNameIterator(whole, packet.data() + 29)), "<invalid>") << "27 and 29 point at each other";
    EXPECT_TRUE(SerializedQNameIterator(whole, packet.data() + 23) == SerializedQNameIterator(whole, packet.data() + 23));
    // The end is where the name's own bytes stop, just after its pointer: 23 + 2 + 2 = 27, not the
    // end of "local".
    EXPECT_EQ(SerializedQNameIterator(whole, packet.data() + 23).FindDataEnd(), packet.data() + 27);
}

TEST(DnsParserTest, RecordDataThatDoesNotFitIsRejected)
{
    Bytes packet = PacketWithName({ 0 });
    packet[packet.size() - 5] = 5; // rdlength 5 with 4 bytes left
    EXPECT_EQ(FirstRecordName(packet), "<unparsed>");

    // SRV whose target name runs past its own data into the next bytes.
    Bytes srvPacket = HeaderWithAnswers(1);
    // The data length is 8: six bytes for priority, weight and port 5540 (0x15A4), then only 3 and
    // 'a'. The label's 'b' and 'c' and the closing zero are in the packet but outside the record,
    // so the packet walk succeeds and the record's own parse must fail.
    const uint8_t srv[] = { 0, 0, 33, 0, 1, 0, 0, 0, 120, 0, 8, 0, 0, 0, 0, 0x15, 0xA4, 3, 'a', 'b', 'c', 0 };
    srvPacket.insert(srvPacket.end(), srv, srv + sizeof(srv));
    const BytesRange whole(srvPacket.data(), srvPacket.data() + srvPacket.size());
    Collector collector;
    ASSERT_TRUE(ParsePacket(whole, &collector));
    SrvRecord record;
    EXPECT_FALSE(record.Parse(collector.records[0].data, whole));
    SerializedQNameIterator name;
    EXPECT_FALSE(ParsePtrRecord(BytesRange(srvPacket.data() + 12, srvPacket.data() + 12), whole, &name)) << "empty PTR data";

    TxtCollector txt;
    // The second entry claims 9 bytes with only one left.
    const uint8_t badTxt[] = { 3, 'a', '=', 'b', 9, 'c' };
    EXPECT_FALSE(ParseTxtRecord(BytesRange(badTxt, badTxt + sizeof(badTxt)), &txt));
    EXPECT_EQ(txt.entries.size(), 1u) << "entries before the bad one are still handed out";
}

TEST(DnsParserTest, HeaderOnlyAndQueries)
{
    Bytes empty = HeaderWithAnswers(0);
    Collector collector;
    EXPECT_TRUE(ParsePacket(BytesRange(empty.data(), empty.data() + empty.size()), &collector));
    EXPECT_EQ(collector.headers, 1);
    EXPECT_FALSE(ParsePacket(BytesRange(empty.data(), empty.data() + 11), &collector));
}

// The probe query as the agent builds it: zero header, one PTR question for
// _matterc._udp.local, class IN without the unicast bit.
TEST(DnsWriterTest, PtrProbeQueryBytes)
{
    auto packet = chip::System::PacketBufferHandle::New(512, 38);
    ASSERT_FALSE(packet.IsNull());
    const QNamePart name[] = { "_matterc", "_udp", "local" };
    chip::Encoding::BigEndian::PacketBufferWriter out(std::move(packet));
    HeaderRef header(out.Buffer());
    // Cleared before use: Append raises the question count in this header, which must start from
    // zero to give the 1 in the sixth expected byte.
    header.Clear();
    out.Skip(ConstHeaderRef::kSizeBytes);
    RecordWriter writer(&out);
    ASSERT_TRUE(Query(FullQName{ name, 3 }).SetType(QType::PTR).SetClass(QClass::IN).Append(header, writer));
    auto finished = out.Finalize();
    ASSERT_FALSE(finished.IsNull());

    const Bytes expected = { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,                          //
                             8, '_', 'm', 'a', 't', 't', 'e', 'r', 'c', 4, '_', 'u', 'd', 'p', //
                             5, 'l', 'o', 'c', 'a', 'l', 0, 0, 12, 0, 1 };
    EXPECT_EQ(Bytes(finished->Start(), finished->Start() + finished->DataLength()), expected);

    Collector collector;
    ASSERT_TRUE(ParsePacket(BytesRange(finished->Start(), finished->Start() + finished->DataLength()), &collector));
    EXPECT_EQ(collector.queries, (std::vector<std::string>{ "_matterc._udp.local" }));
}

TEST(DnsWriterTest, OverflowAndBadLabelsAreReportedNotWritten)
{
    uint8_t small[20];
    chip::Encoding::BigEndian::BufferWriter out(small, sizeof(small));
    RecordWriter writer(&out);
    writer.WriteQName(FullQName{ kInstance, 4 });
    EXPECT_FALSE(writer.Fit());

    const std::string tooLong(64, 'x');
    const QNamePart bad[] = { tooLong.c_str(), "local" };
    // Large enough for the whole name (72 bytes), so the failure can come only from the
    // 64-character label, one over the limit of 63.
    uint8_t big[200];
    chip::Encoding::BigEndian::BufferWriter out2(big, sizeof(big));
    RecordWriter writer2(&out2);
    writer2.WriteQName(FullQName{ bad, 2 });
    EXPECT_FALSE(writer2.Fit());

    auto none = chip::System::PacketBufferHandle::New(chip::System::PacketBuffer::kMaxSizeWithoutReserve + 1);
    EXPECT_TRUE(none.IsNull());
    chip::Encoding::BigEndian::PacketBufferWriter tiny(chip::System::PacketBufferHandle::New(4));
    // Four bytes fit and the fifth does not. The writer remembers this, and Finalize returns a
    // null handle rather than a shortened packet.
    tiny.Put32(1).Put8(2);
    EXPECT_TRUE(tiny.Finalize().IsNull());
}

} // namespace
