// The initial status read and the subscribed-attribute table fill one cache:
// for every subscribed attribute the read knows, both put the same value in
// the same place.
#include "core/matter/EndpointStatusAttributes.h"
#include "core/subscriptions/MatterSubscriptions.h"

#include <app/data-model/EncodeToBytes.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes Tlv(const T & value)
{
    Bytes bytes;
    EXPECT_EQ(chip::app::DataModel::EncodeToBytes(value, bytes), CHIP_NO_ERROR);
    return bytes;
}

// A value every row's decoder and the initial read both accept; the dead band
// travels as the signed 8-bit value it is.
Bytes SampleOf(const AttributeConfig & row)
{
    if (row.clusterId == 0x0201 && row.attributeId == 0x0019)
        return Tlv(int8_t(-5));
    switch (row.dataType)
    {
    case AttributeConfig::BOOL:
        return Tlv(true);
    case AttributeConfig::UINT8:
        return Tlv(uint8_t(151));
    case AttributeConfig::UINT16:
        return Tlv(uint16_t(700));
    case AttributeConfig::UINT32:
        return Tlv(uint32_t(3));
    case AttributeConfig::INT16:
        return Tlv(int16_t(-7));
    case AttributeConfig::FLOAT:
        return Tlv(7.5f);
    }
    return {};
}

chip::TLV::TLVReader ReaderOn(const Bytes & bytes)
{
    chip::TLV::TLVReader reader;
    reader.Init(bytes.data(), bytes.size());
    EXPECT_EQ(reader.Next(), CHIP_NO_ERROR);
    return reader;
}

TEST(SubscribedAttributeLayout, SubscriptionReportsAgreeWithTheInitialRead)
{
    size_t compared = 0;
    for (const AttributeConfig & row : MatterSubscriptions::GetAllAttributeConfigs())
    {
        SCOPED_TRACE(row.storageKey + " of cluster " + std::to_string(row.clusterId));
        const Bytes data = SampleOf(row);

        json initial;
        chip::TLV::TLVReader initialReader = ReaderOn(data);
        matter::core::StoreEndpointStatusValue(initial, 1, row.clusterId, row.attributeId, initialReader);

        json reported;
        ASSERT_TRUE(MatterSubscriptions::StoreInAttributes(reported, row, MatterSubscriptions::DecodeAttributeValue(row, ReaderOn(data))));

        const std::string group = row.GroupKey();
        const json initialHolder    = group.empty() || !initial.is_object() ? initial : initial.value(group, json());
        const json & reportedHolder = group.empty() ? reported : reported[group];
        if (!initialHolder.is_object() || !initialHolder.contains(row.storageKey))
            continue; // attributes the initial read does not take
        EXPECT_EQ(initialHolder[row.storageKey], reportedHolder[row.storageKey]);
        ++compared;
    }
    // Everything but the three ThermostatUserInterfaceConfiguration rows.
    EXPECT_EQ(compared, 92u);
}

} // namespace
