/*
 * Starts a real CHIP stack and event loop, posts five callables from the test thread and checks
 * that they run in posting order while their thread holds the stack lock. The same loop is then
 * stopped to check that a late post is refused, and the stack is shut down last.
 */
#include "core/matter/MatterThread.h"

#include <platform/CHIPDeviceLayer.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using matter::core::PostToMatterThread;

TEST(MatterThreadTest, PostedWorkRunsOnTheMatterThreadInOrder)
{
    ASSERT_EQ(chip::DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
    ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);

    std::mutex mutex;
    std::vector<int> order;
    bool allOnLoop = true;
    std::promise<void> done;
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(PostToMatterThread([&, i] {
                      std::lock_guard<std::mutex> lock(mutex);
                      allOnLoop = allOnLoop && chip::DeviceLayer::PlatformMgr().IsChipStackLockedByCurrentThread();
                      order.push_back(i);
                      if (i == 4)
                          done.set_value();
                  }),
                  CHIP_NO_ERROR);
    }
    done.get_future().wait();
    {
        // The fifth callable fulfils the promise while it still holds the mutex, so locking here
        // waits until it has let go.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(order, (std::vector<int>{ 0, 1, 2, 3, 4 }));
        EXPECT_TRUE(allOnLoop);
    }

    chip::DeviceLayer::PlatformMgr().StopEventLoopTask();

    // After the loop stopped the post fails and the callable (with what it holds) is freed at once.
    auto held = std::make_shared<int>(7);
    // The lambda takes over the last shared_ptr, so this expires only when the callable itself is
    // destroyed.
    std::weak_ptr<int> watch = held;
    EXPECT_NE(PostToMatterThread([held = std::move(held)] { (void) held; }), CHIP_NO_ERROR);
    EXPECT_TRUE(watch.expired());

    chip::DeviceLayer::PlatformMgr().Shutdown();
}

} // namespace
