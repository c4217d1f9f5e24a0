/*
 * Serializes questions and known PTR answers into one or more mDNS query packets within a size and
 * a count limit. BuildQueryPackets fills a Packet until an entry no longer fits, closes it with
 * Finish and carries on in a fresh one. Packet shortens names with compression pointers and takes
 * back an entry that fits only in part, so finished packets hold whole entries.
 */
#include <lib/dnssd/minimal_mdns/QueryBuilder.h>

#include <lib/dnssd/minimal_mdns/core/Constants.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace mdns {
namespace Minimal {
namespace {

constexpr size_t kHeaderBytes = 12;
constexpr uint16_t kFlagTruncated = 0x0200;

// Builds a lookup key from the labels starting at `from`. The length before each label keeps
// {"a.b"} apart from {"a", "b"}, and lower case lets names match regardless of case, as DNS
// requires. {"_x", "Local"} from 1 gives the byte 5 followed by "local".
std::string SuffixKey(const std::vector<std::string> & labels, size_t from)
{
    std::string key;
    for (size_t i = from; i < labels.size(); ++i)
    {
        key += static_cast<char>(labels[i].size());
        for (char c : labels[i])
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

// The header bytes are reserved as zeros up front, so offsets in mNames count from the start of
// the packet, as compression pointers need.
class Packet
{
public:
    explicit Packet(size_t capacity) : mCapacity(capacity) { mBytes.assign(kHeaderBytes, 0); }

    // Appends a question or a PTR record; false (and nothing written) when it does not fit.
    bool AddQuestion(const QueryQuestion & q)
    {
        const size_t mark = mBytes.size();
        // PutName records offsets while it writes. Undo restores this copy, or later names could
        // point at bytes that were removed.
        auto names        = mNames;
        if (!PutName(q.name) || !Put16(q.type) || !Put16(static_cast<uint16_t>(QClass::IN)))
            return Undo(mark, std::move(names));
        ++mQuestions;
        return true;
    }
    bool AddAnswer(const KnownPtrAnswer & a)
    {
        const size_t mark = mBytes.size();
        auto names        = mNames;
        if (!PutName(a.name) || !Put16(static_cast<uint16_t>(QType::PTR)) || !Put16(static_cast<uint16_t>(QClass::IN)) ||
            !Put16(static_cast<uint16_t>(a.ttlSeconds >> 16)) || !Put16(static_cast<uint16_t>(a.ttlSeconds)) || !Put16(0))
            return Undo(mark, std::move(names));
        // The data length is unknown until the target name has been compressed, so two zero bytes
        // were written for it and are filled in below.
        const size_t lengthAt = mBytes.size() - 2;
        if (!PutName(a.target))
            return Undo(mark, std::move(names));
        const size_t length        = mBytes.size() - lengthAt - 2;
        mBytes[lengthAt]           = static_cast<uint8_t>(length >> 8);
        mBytes[lengthAt + 1]       = static_cast<uint8_t>(length);
        ++mAnswers;
        return true;
    }
    bool Empty() const { return mQuestions == 0 && mAnswers == 0; }
    // Writes flags and counts into the header and moves the bytes out. The packet must be replaced
    // before anything more is added.
    std::vector<uint8_t> Finish(bool truncated)
    {
        const uint16_t flags = truncated ? kFlagTruncated : 0;
        mBytes[2]            = static_cast<uint8_t>(flags >> 8);
        mBytes[3]            = static_cast<uint8_t>(flags);
        mBytes[4]            = static_cast<uint8_t>(mQuestions >> 8);
        mBytes[5]            = static_cast<uint8_t>(mQuestions);
        mBytes[6]            = static_cast<uint8_t>(mAnswers >> 8);
        mBytes[7]            = static_cast<uint8_t>(mAnswers);
        return std::move(mBytes);
    }

private:
    bool Undo(size_t mark, std::map<std::string, size_t> && names)
    {
        mBytes.resize(mark);
        mNames = std::move(names);
        return false;
    }
    bool Put16(uint16_t value)
    {
        if (mBytes.size() + 2 > mCapacity)
            return false;
        mBytes.push_back(static_cast<uint8_t>(value >> 8));
        mBytes.push_back(static_cast<uint8_t>(value));
        return true;
    }
    // Looks for the longest suffix already in the packet first, dropping one leading label per
    // round. A match ends the name with a two-byte pointer, otherwise it ends with a zero byte.
    bool PutName(const std::vector<std::string> & labels)
    {
        for (size_t i = 0; i < labels.size(); ++i)
        {
            const std::string key = SuffixKey(labels, i);
            auto known            = mNames.find(key);
            if (known != mNames.end())
            {
                if (mBytes.size() + 2 > mCapacity)
                    return false;
                // The two top bits mark a pointer and the other 14 hold the offset: offset 300
                // (0x12C) becomes 0xC1 0x2C.
                mBytes.push_back(static_cast<uint8_t>(0xC0 | (known->second >> 8)));
                mBytes.push_back(static_cast<uint8_t>(known->second));
                return true;
            }
            const std::string & label = labels[i];
            // An empty label would read as the end of the name, and a length above 63 would run
            // into the pointer bits.
            if (label.empty() || label.size() > 63 || mBytes.size() + 1 + label.size() > mCapacity)
                return false;
            // Offsets that do not fit in a pointer's 14 bits must not be remembered.
            if (mBytes.size() < 0x3FFF)
                mNames.emplace(key, mBytes.size());
            mBytes.push_back(static_cast<uint8_t>(label.size()));
            mBytes.insert(mBytes.end(), label.begin(), label.end());
        }
        if (mBytes.size() + 1 > mCapacity)
            return false;
        mBytes.push_back(0);
        return true;
    }

    size_t mCapacity;
    std::vector<uint8_t> mBytes;
    std::map<std::string, size_t> mNames; // name suffix -> its offset in the packet
    uint16_t mQuestions = 0;
    uint16_t mAnswers   = 0;
};

} // namespace

std::vector<std::vector<uint8_t>> BuildQueryPackets(const std::vector<QueryQuestion> & questions,
                                                    const std::vector<KnownPtrAnswer> & knownAnswers, size_t maxPackets,
                                                    size_t maxPacketBytes)
{
    std::vector<std::vector<uint8_t>> out;
    if (questions.empty() || maxPackets == 0)
        return out;
    Packet packet(maxPacketBytes);
    for (const QueryQuestion & q : questions)
    {
        if (packet.AddQuestion(q))
            continue;
        if (packet.Empty())
            continue; // a question no packet can hold
        // Not marked truncated, as that bit announces further known answers and not further
        // questions.
        out.push_back(packet.Finish(false));
        // At the limit, the remaining questions and all known answers are left out.
        if (out.size() == maxPackets)
            return out;
        packet = Packet(maxPacketBytes);
        packet.AddQuestion(q);
    }
    for (const KnownPtrAnswer & a : knownAnswers)
    {
        if (packet.AddAnswer(a))
            continue;
        // Tried in a new packet before the current one is closed, so an oversized answer does not
        // cost a packet.
        Packet next(maxPacketBytes);
        if (!next.AddAnswer(a))
            continue; // an answer no packet can hold
        // The current packet is not in `out` yet and is added after the loop, hence the + 1. With
        // maxPackets 1 this stops at the first answer that does not fit.
        if (out.size() + 1 == maxPackets)
            break; // the rest of the known answers is left out
        // The truncated bit tells responders that more known answers follow in the next packet.
        out.push_back(packet.Finish(true));
        packet = std::move(next);
    }
    if (!packet.Empty())
        out.push_back(packet.Finish(false));
    return out;
}

} // namespace Minimal
} // namespace mdns
