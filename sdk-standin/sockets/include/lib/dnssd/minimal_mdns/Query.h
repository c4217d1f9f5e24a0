// One question of a DNS query, appended to a message being built.
#pragma once

#include <lib/dnssd/minimal_mdns/core/Constants.h>
#include <lib/dnssd/minimal_mdns/core/DnsHeader.h>
#include <lib/dnssd/minimal_mdns/core/QName.h>
#include <lib/dnssd/minimal_mdns/core/RecordWriter.h>

namespace mdns {
namespace Minimal {

class Query
{
public:
    explicit Query(const FullQName & name) : mName(name) {}

    Query & SetType(QType type)
    {
        mType = type;
        return *this;
    }
    Query & SetClass(QClass klass)
    {
        mClass = klass;
        return *this;
    }
    Query & SetAnswerViaUnicast(bool unicast)
    {
        mAnswerViaUnicast = unicast;
        return *this;
    }

    // Writes the question and counts it in the header; false when it did not fit.
    bool Append(HeaderRef & header, RecordWriter & out) const
    {
        uint16_t klass = static_cast<uint16_t>(mClass);
        if (mAnswerViaUnicast)
            klass = static_cast<uint16_t>(klass | kQClassUnicastAnswerFlag);
        out.WriteQName(mName).Put16(static_cast<uint16_t>(mType)).Put16(klass);
        if (!out.Fit())
            return false;
        header.SetQueryCount(static_cast<uint16_t>(header.GetQueryCount() + 1));
        return true;
    }

private:
    FullQName mName;
    QType mType            = QType::ANY;
    QClass mClass          = QClass::IN;
    bool mAnswerViaUnicast = false;
};

} // namespace Minimal
} // namespace mdns
