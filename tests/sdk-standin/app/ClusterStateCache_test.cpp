/*
 * Feeds reports into ClusterStateCache and checks what can be read back by path and what the
 * cache's owner is told. The testsupport helpers encode a value or a status and report it; Get and
 * GetStatus then read the stored state, while a Recording callback notes what was passed on. The
 * callback is declared before the cache built on it, so it outlives the cache. The tests cover
 * replacement of values and statuses, lists that arrive in pieces, and the variant that stores no
 * data.
 */
#include <app/ClusterStateCache.h>
#include <app/data-model/DecodableList.h>

#include "support/ClusterStateCacheFill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using chip::app::ClusterStateCache;
using chip::app::ClusterStateCacheNoData;
using chip::app::ConcreteAttributePath;
using chip::app::ConcreteDataAttributePath;
using chip::app::StatusIB;
using chip::Protocols::InteractionModel::Status;
using ListOp = ConcreteDataAttributePath::ListOperation;

// Sees what the cache passes on, and reads each value as it arrives.
template <typename Base>
class Recording : public Base
{
public:
    // data is null when the report carries an error status. A value that is not an unsigned
    // integer is noted as 0, so a string on attribute 5 would give "5=0".
    void OnAttributeData(const ConcreteDataAttributePath & path, chip::TLV::TLVReader * data, const StatusIB & status) override
    {
        uint32_t value = 0;
        if (data != nullptr && data->GetType() == chip::TLV::kTLVType_UnsignedInteger)
            data->Get(value);
        seen.push_back(std::to_string(path.mAttributeId) + "=" + (data != nullptr ? std::to_string(value) : "status"));
    }
    void OnReportEnd() override { ++reportEnds; }
    void OnDone(chip::app::ReadClient *) override { ++dones; }

    // One entry per report in order of arrival, such as "0=42" or "0=status".
    std::vector<std::string> seen;
    int reportEnds = 0;
    int dones      = 0;
};
using RecordingCallback = Recording<ClusterStateCache::Callback>;

const ConcreteDataAttributePath kPath(0, 0x28, 0x0);

TEST(ClusterStateCache, ValuesAndStatusesPerPath)
{
    RecordingCallback callback;
    ClusterStateCache cache(callback);
    uint32_t value = 0;
    chip::app::StatusIB status;

    // Before any report the path is unknown to both calls. This differs from a known path that
    // holds the other kind of entry, checked below.
    EXPECT_EQ(cache.Get(kPath, value), CHIP_ERROR_KEY_NOT_FOUND);
    EXPECT_EQ(cache.GetStatus(kPath, status), CHIP_ERROR_KEY_NOT_FOUND);

    testsupport::ReportValue(cache, kPath, testsupport::EncodeValue(uint32_t{ 42 }));
    ASSERT_EQ(cache.Get(kPath, value), CHIP_NO_ERROR);
    EXPECT_EQ(value, 42u);
    // The path is present but holds a value, so there is no status to give:
    // CHIP_ERROR_INVALID_ARGUMENT, not CHIP_ERROR_KEY_NOT_FOUND.
    EXPECT_EQ(cache.GetStatus(kPath, status), CHIP_ERROR_INVALID_ARGUMENT);
    // Only that path: another attribute, cluster or endpoint is not there.
    EXPECT_EQ(cache.Get(ConcreteAttributePath(1, 0x28, 0x0), value), CHIP_ERROR_KEY_NOT_FOUND);
    EXPECT_EQ(cache.Get(ConcreteAttributePath(0, 0x29, 0x0), value), CHIP_ERROR_KEY_NOT_FOUND);
    EXPECT_EQ(cache.Get(ConcreteAttributePath(0, 0x28, 0x1), value), CHIP_ERROR_KEY_NOT_FOUND);

    // A later error status replaces the value, and a later value the status.
    testsupport::ReportStatus(cache, kPath, Status::UnsupportedRead);
    EXPECT_EQ(cache.Get(kPath, value), CHIP_ERROR_IM_STATUS_CODE_RECEIVED);
    ASSERT_EQ(cache.GetStatus(kPath, status), CHIP_NO_ERROR);
    EXPECT_EQ(status.mStatus, Status::UnsupportedRead);
    testsupport::ReportValue(cache, kPath, testsupport::EncodeValue(uint32_t{ 7 }));
    ASSERT_EQ(cache.Get(kPath, value), CHIP_NO_ERROR);
    EXPECT_EQ(value, 7u);

    // A value of another type is a decoding error, not a missing one.
    chip::CharSpan text;
    EXPECT_EQ(cache.Get(kPath, text), CHIP_ERROR_WRONG_TLV_TYPE);

    // The owner saw each report with its value still readable.
    EXPECT_EQ(callback.seen, (std::vector<std::string>{ "0=42", "0=status", "0=7" }));
    // Called by hand, as the three reports above do not raise either notification: both counts are
    // exactly 1 afterwards.
    cache.GetBufferedCallback().OnReportEnd();
    cache.GetBufferedCallback().OnDone(nullptr);
    EXPECT_EQ(callback.reportEnds, 1);
    EXPECT_EQ(callback.dones, 1);
}

TEST(ClusterStateCache, ChunkedListIsReassembled)
{
    RecordingCallback callback;
    ClusterStateCache cache(callback);
    const std::string longText(1500, 'x'); // beyond the first buffer the cache tries

    // An array opened and closed with nothing in it, the form in which a chunked list begins.
    auto emptyList = testsupport::EncodeElement([](chip::TLV::TLVWriter & w) {
        chip::TLV::TLVType outer;
        ReturnErrorOnFailure(w.StartContainer(chip::TLV::AnonymousTag(), chip::TLV::kTLVType_Array, outer));
        return w.EndContainer(outer);
    });
    // ReplaceAll starts the list and each AppendItem report brings one more item. Neither
    // addresses an existing item, hence the invalid index.
    ConcreteDataAttributePath replaceAll(0, 0x28, 0x5, ListOp::ReplaceAll, chip::kInvalidListIndex);
    ConcreteDataAttributePath append(0, 0x28, 0x5, ListOp::AppendItem, chip::kInvalidListIndex);

    testsupport::ReportValue(cache, replaceAll, emptyList);
    testsupport::ReportValue(cache, append, testsupport::EncodeString("first"));
    testsupport::ReportValue(cache, append, testsupport::EncodeString(longText));
    testsupport::ReportValue(cache, append, testsupport::EncodeString("third"));

    // Copies the items into strings, because the decoded spans only point into encoded data and do
    // not own it.
    auto items = [&] {
        chip::app::DataModel::DecodableList<chip::CharSpan> list;
        std::vector<std::string> out;
        EXPECT_EQ(cache.Get(ConcreteAttributePath(0, 0x28, 0x5), list), CHIP_NO_ERROR);
        auto it = list.begin();
        while (it.Next())
            out.emplace_back(it.GetValue().data(), it.GetValue().size());
        // Next returns false both at the end and on a decoding error; the status tells the two
        // apart.
        EXPECT_EQ(it.GetStatus(), CHIP_NO_ERROR);
        return out;
    };
    EXPECT_EQ(items(), (std::vector<std::string>{ "first", longText, "third" }));

    // A new ReplaceAll starts the list over.
    testsupport::ReportValue(cache, replaceAll, emptyList);
    // If the old items survived the second ReplaceAll, the list would hold four entries here
    // instead of one.
    testsupport::ReportValue(cache, append, testsupport::EncodeString("only"));
    EXPECT_EQ(items(), (std::vector<std::string>{ "only" }));
}

TEST(ClusterStateCache, WithoutDataCachingOnlyStatusesAreKept)
{
    Recording<ClusterStateCacheNoData::Callback> callback;
    ClusterStateCacheNoData cache(callback);
    uint32_t value = 0;
    testsupport::ReportValue(cache, kPath, testsupport::EncodeValue(uint32_t{ 42 }));
    // The value was reported but not stored, so reading it looks the same as if it had never come.
    EXPECT_EQ(cache.Get(kPath, value), CHIP_ERROR_KEY_NOT_FOUND);
    testsupport::ReportStatus(cache, kPath, Status::UnsupportedCluster);
    chip::app::StatusIB status;
    ASSERT_EQ(cache.GetStatus(kPath, status), CHIP_NO_ERROR);
    EXPECT_EQ(status.mStatus, Status::UnsupportedCluster);
    // The owner still hears of both reports, the value and the status; what is left out is the
    // storing.
    EXPECT_EQ(callback.seen.size(), 2u);
}

} // namespace
