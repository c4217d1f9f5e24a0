// Test helper: fills a chip::app::ClusterStateCache the way a ReadClient does,
// through its buffered callback, with values encoded here or with statuses.
#pragma once

#include <app/ClusterStateCache.h>
#include <lib/core/TLV.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A cache owner that ignores what the cache passes on.
class IgnoringCacheCallback : public chip::app::ClusterStateCache::Callback
{
public:
    void OnDone(chip::app::ReadClient *) override {}
};

// One element with an anonymous tag, written by `put`.
inline std::vector<uint8_t> EncodeElement(const std::function<CHIP_ERROR(chip::TLV::TLVWriter &)> & put, size_t capacity = 4096)
{
    std::vector<uint8_t> buffer(capacity);
    chip::TLV::TLVWriter writer;
    writer.Init(buffer.data(), buffer.size());
    EXPECT_TRUE(put(writer).IsSuccess());
    EXPECT_TRUE(writer.Finalize().IsSuccess());
    buffer.resize(writer.GetLengthWritten());
    return buffer;
}

template <typename T>
std::vector<uint8_t> EncodeValue(T value)
{
    return EncodeElement([&](chip::TLV::TLVWriter & w) { return w.Put(chip::TLV::AnonymousTag(), value); });
}

inline std::vector<uint8_t> EncodeString(const std::string & text)
{
    return EncodeElement([&](chip::TLV::TLVWriter & w) {
        return w.PutString(chip::TLV::AnonymousTag(), text.data(), static_cast<uint32_t>(text.size()));
    });
}

template <typename Cache>
void ReportValue(Cache & cache, const chip::app::ConcreteDataAttributePath & path, const std::vector<uint8_t> & element)
{
    chip::TLV::TLVReader reader;
    reader.Init(element.data(), element.size());
    ASSERT_TRUE(reader.Next().IsSuccess());
    cache.GetBufferedCallback().OnAttributeData(path, &reader, chip::app::StatusIB());
}

template <typename Cache>
void ReportStatus(Cache & cache, const chip::app::ConcreteDataAttributePath & path, chip::Protocols::InteractionModel::Status status)
{
    cache.GetBufferedCallback().OnAttributeData(path, nullptr, chip::app::StatusIB(status));
}

} // namespace testsupport
