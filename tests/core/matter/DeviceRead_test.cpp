#include "core/matter/DeviceRead.h"
#include "core/matter/MatterThread.h"

#include <platform/CHIPDeviceLayer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace {

using matter::core::DeviceRead;
using matter::core::ReadAnswer;

struct Seen
{
    int failures = 0;
    DeviceRead::Failure step{};
    CHIP_ERROR error = CHIP_NO_ERROR;
    bool destroyed   = false;
};

// Records how it ended; answers with the failure's step.
class RecordingRead : public DeviceRead
{
public:
    RecordingRead(std::shared_ptr<Seen> seen, std::shared_ptr<ReadAnswer<int>> answer) :
        DeviceRead(nullptr, 7), seen_(std::move(seen)), answer_(std::move(answer))
    {}
    ~RecordingRead() override { seen_->destroyed = true; }

private:
    CHIP_ERROR StartRead(chip::Messaging::ExchangeManager &, const chip::SessionHandle &) override { return CHIP_ERROR_INTERNAL; }
    void OnFailure(Failure step, CHIP_ERROR error) override
    {
        ++seen_->failures;
        seen_->step  = step;
        seen_->error = error;
        answer_->Set(static_cast<int>(step));
        answer_->Set(-1); // a second answer changes nothing
    }

    std::shared_ptr<Seen> seen_;
    std::shared_ptr<ReadAnswer<int>> answer_;
};

TEST(DeviceReadTest, EndsOnceOnTheMatterThreadAndIsFreedWhenItCannotBePosted)
{
    ASSERT_EQ(chip::DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
    ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);

    // Without a controller the read ends at its first step, answers once and deletes itself.
    auto seen   = std::make_shared<Seen>();
    auto answer = std::make_shared<ReadAnswer<int>>();
    auto future = answer->Future();
    ASSERT_EQ(DeviceRead::Post(std::make_unique<RecordingRead>(seen, answer)), CHIP_NO_ERROR);
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), static_cast<int>(DeviceRead::Failure::kNoController));
    // The deletion follows the answer in the same Matter-thread turn.
    std::promise<void> turnEnded;
    ASSERT_EQ(matter::core::PostToMatterThread([&] { turnEnded.set_value(); }), CHIP_NO_ERROR);
    turnEnded.get_future().wait();
    EXPECT_EQ(seen->failures, 1);
    EXPECT_EQ(seen->error, CHIP_ERROR_INCORRECT_STATE);
    EXPECT_TRUE(seen->destroyed);

    chip::DeviceLayer::PlatformMgr().StopEventLoopTask();

    // A read that cannot be posted never runs and is freed by Post.
    auto unposted = std::make_shared<Seen>();
    EXPECT_NE(DeviceRead::Post(std::make_unique<RecordingRead>(unposted, std::make_shared<ReadAnswer<int>>())), CHIP_NO_ERROR);
    EXPECT_EQ(unposted->failures, 0);
    EXPECT_TRUE(unposted->destroyed);

    chip::DeviceLayer::PlatformMgr().Shutdown();
}

} // namespace
