/*
 * Runs the device layer's event loop on its own thread under a mock clock and checks timers,
 * posted work, socket watching and stopping. Time moves only when a test advances the clock;
 * RunOnLoop then makes the loop take a pass and waits for it. Results reach the test thread
 * through gFired under its mutex, or through a SocketProbe's atomics and promise. The last test
 * checks error codes and their texts and needs no loop.
 */
#include <platform/CHIPDeviceLayer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using chip::System::Clock::Milliseconds64;
using chip::System::Clock::Timeout;

class EventLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the stack starts and removed only after it has shut down, so the loop
        // has the same clock for its whole life.
        chip::System::Clock::Internal::SetSystemClockForTesting(&clock_);
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);
    }
    void TearDown() override
    {
        // The result is ignored because a test may have stopped the loop already.
        chip::DeviceLayer::PlatformMgr().StopEventLoopTask();
        chip::DeviceLayer::PlatformMgr().Shutdown();
        chip::System::Clock::Internal::SetSystemClockForTesting(nullptr);
    }

    // Runs fn on the Matter thread and waits for it.
    template <typename Fn>
    void RunOnLoop(Fn fn)
    {
        // The lambda refers to this frame, so the wait must last until it has run. Called on the
        // loop thread, this would block forever, as the loop could not reach the lambda. An ASSERT
        // inside fn leaves only fn, so the promise is still set.
        std::promise<void> done;
        ASSERT_EQ(chip::DeviceLayer::SystemLayer().ScheduleLambda([&] {
            fn();
            done.set_value();
        }),
                  CHIP_NO_ERROR);
        done.get_future().wait();
    }

    chip::System::Clock::Internal::MockClock clock_;
};

struct Fired
{
    std::mutex mutex;
    std::vector<int> order;
    bool onLoopThread = true;
};

Fired gFired;
// The address tells one timer from another with the same callback; the value is what gets
// recorded.
int gTimerIds[3] = { 0, 1, 2 };

void RecordTimer(chip::System::Layer *, void * context)
{
    std::lock_guard<std::mutex> lock(gFired.mutex);
    gFired.order.push_back(*static_cast<int *>(context));
    gFired.onLoopThread = gFired.onLoopThread && chip::DeviceLayer::PlatformMgr().IsChipStackLockedByCurrentThread();
}

TEST_F(EventLoopTest, TimersFireOnTheLoopInDeadlineOrderUnderTheTestClock)
{
    gFired.order.clear();
    auto & layer = chip::DeviceLayer::SystemLayer();
    RunOnLoop([&] {
        // Started out of order at the same frozen time, so the firing order can come only from the
        // deadlines.
        EXPECT_EQ(layer.StartTimer(Timeout(300), RecordTimer, &gTimerIds[0]), CHIP_NO_ERROR);
        EXPECT_EQ(layer.StartTimer(Timeout(100), RecordTimer, &gTimerIds[1]), CHIP_NO_ERROR);
        EXPECT_EQ(layer.StartTimer(Timeout(200), RecordTimer, &gTimerIds[2]), CHIP_NO_ERROR);
    });
    EXPECT_TRUE(layer.IsTimerActive(RecordTimer, &gTimerIds[1]));
    EXPECT_EQ(layer.GetRemainingTime(RecordTimer, &gTimerIds[2]), Timeout(200));

    clock_.AdvanceMonotonic(Milliseconds64(150));
    RunOnLoop([] {}); // due timers run before work posted after the clock moved
    {
        std::lock_guard<std::mutex> lock(gFired.mutex);
        EXPECT_EQ(gFired.order, (std::vector<int>{ 1 }));
    }
    layer.CancelTimer(RecordTimer, &gTimerIds[0]);
    EXPECT_FALSE(layer.IsTimerActive(RecordTimer, &gTimerIds[0]));

    // The clock now stands at 1150, past both remaining deadlines; only 2 fires, since 0 was
    // cancelled.
    clock_.AdvanceMonotonic(Milliseconds64(1000));
    RunOnLoop([] {});
    std::lock_guard<std::mutex> lock(gFired.mutex);
    EXPECT_EQ(gFired.order, (std::vector<int>{ 1, 2 }));
    EXPECT_TRUE(gFired.onLoopThread);
}

// The restart at 60 moves the deadline from 100 to 160. At 120 the old one has passed and the
// timer must still be waiting; at 180 it fires, and just once, since the second start replaced the
// first.
TEST_F(EventLoopTest, RestartingATimerRearmsIt)
{
    gFired.order.clear();
    auto & layer = chip::DeviceLayer::SystemLayer();
    ASSERT_EQ(layer.StartTimer(Timeout(100), RecordTimer, &gTimerIds[0]), CHIP_NO_ERROR);
    clock_.AdvanceMonotonic(Milliseconds64(60));
    ASSERT_EQ(layer.StartTimer(Timeout(100), RecordTimer, &gTimerIds[0]), CHIP_NO_ERROR);
    clock_.AdvanceMonotonic(Milliseconds64(60));
    RunOnLoop([] {});
    EXPECT_TRUE(layer.IsTimerActive(RecordTimer, &gTimerIds[0]));
    clock_.AdvanceMonotonic(Milliseconds64(60));
    RunOnLoop([] {});
    std::lock_guard<std::mutex> lock(gFired.mutex);
    EXPECT_EQ(gFired.order, (std::vector<int>{ 0 }));
}

void CountWork(intptr_t arg)
{
    ++*reinterpret_cast<int *>(arg);
}

TEST_F(EventLoopTest, ScheduleWorkAfterStopFailsInsteadOfHanging)
{
    int count = 0;
    ASSERT_EQ(chip::DeviceLayer::PlatformMgr().ScheduleWork(CountWork, reinterpret_cast<intptr_t>(&count)), CHIP_NO_ERROR);
    ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StopEventLoopTask(), CHIP_NO_ERROR);
    EXPECT_EQ(count, 1); // work posted before the stop still ran
    EXPECT_EQ(chip::DeviceLayer::PlatformMgr().ScheduleWork(CountWork, reinterpret_cast<intptr_t>(&count)),
              CHIP_ERROR_INCORRECT_STATE);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(chip::DeviceLayer::PlatformMgr().StopEventLoopTask(), CHIP_ERROR_INCORRECT_STATE);
}

struct SocketProbe
{
    int fd = -1;
    std::atomic<int> reads{ 0 };
    std::atomic<bool> onLoopThread{ true };
    std::promise<std::string> firstRead;
    // Guards the promise, which throws if it is set twice.
    bool promised = false;
};

void OnSocketReadable(chip::System::SocketEvents events, intptr_t data)
{
    auto * probe = reinterpret_cast<SocketProbe *>(data);
    probe->onLoopThread = probe->onLoopThread && chip::DeviceLayer::PlatformMgr().IsChipStackLockedByCurrentThread();
    char buffer[64];
    // Does not block, so a call without data returns at once instead of holding up the loop; such
    // calls are not counted.
    ssize_t got = recv(probe->fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got <= 0)
        return;
    ++probe->reads;
    if (!probe->promised)
    {
        probe->promised = true;
        probe->firstRead.set_value(std::string(buffer, static_cast<size_t>(got)));
    }
}

// Under the mock clock the loop sleeps without a time-out, so only the
// descriptor itself can wake it: this shows readiness reaches the Matter thread.
TEST_F(EventLoopTest, WatchedSocketWakesTheLoopAndStopsAfterTheWatchEnds)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
    SocketProbe probe;
    probe.fd = pair[0];
    auto & layer = chip::DeviceLayer::SystemLayer();
    chip::System::SocketWatchToken token = 0;
    RunOnLoop([&] {
        ASSERT_EQ(layer.StartWatchingSocket(pair[0], &token), CHIP_NO_ERROR);
        ASSERT_EQ(layer.SetCallback(token, OnSocketReadable, reinterpret_cast<intptr_t>(&probe)), CHIP_NO_ERROR);
        ASSERT_EQ(layer.RequestCallbackOnPendingRead(token), CHIP_NO_ERROR);
    });
    auto first = probe.firstRead.get_future();
    ASSERT_EQ(send(pair[1], "ping", 4, 0), 4);
    // Real time, not the mock clock: a missed wake-up fails here after five seconds instead of
    // hanging the test.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(first.get(), "ping");
    EXPECT_TRUE(probe.onLoopThread);

    RunOnLoop([&] { EXPECT_EQ(layer.StopWatchingSocket(&token), CHIP_NO_ERROR); });
    EXPECT_EQ(token, 0);
    ASSERT_EQ(send(pair[1], "late", 4, 0), 4);
    // The late datagram stays unread in the socket. Two passes give the loop the chance to report
    // it if the watch were still on.
    RunOnLoop([] {});
    RunOnLoop([] {});
    EXPECT_EQ(probe.reads.load(), 1);
    EXPECT_NE(layer.RequestCallbackOnPendingRead(12345), CHIP_NO_ERROR);
    close(pair[0]);
    close(pair[1]);
}

TEST(ErrorTest, CoreAndInteractionModelErrors)
{
    EXPECT_TRUE(CHIP_NO_ERROR.IsSuccess());
    EXPECT_EQ(CHIP_ERROR_TIMEOUT.AsInteger(), 0x32u);
    EXPECT_EQ(CHIP_ERROR_BUSY.AsInteger(), 0xDBu);
    // 0x501 has 0x5 in the high byte, which marks interaction model errors, and status 0x01 in the
    // low byte, which the text below prints again.
    EXPECT_EQ(CHIP_ERROR_IM_FAILURE.AsInteger(), 0x501u);
    EXPECT_TRUE(CHIP_ERROR_IM_FAILURE.IsIMStatus());
    EXPECT_FALSE(CHIP_ERROR_TIMEOUT.IsIMStatus());
    EXPECT_STREQ(chip::ErrorStr(CHIP_ERROR_TIMEOUT), "CHIP Error 0x00000032: Timeout");
    EXPECT_STREQ(chip::ErrorStr(CHIP_ERROR_IM_FAILURE), "IM Error 0x00000501: General error: 0x01 (FAILURE)");
}

} // namespace
