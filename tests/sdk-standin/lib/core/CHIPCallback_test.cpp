// Callback queues: entries leave a queue in order, and a queue that goes away
// leaves none of its entries registered (chained to one another).
#include <lib/core/CHIPCallback.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

void Nothing(void *) {}

using chip::Callback::Callback;
using chip::Callback::CallbackDeque;

TEST(CallbackDeque, EndingOrCancellingAQueueUnregistersEveryEntry)
{
    Callback<> first(Nothing, nullptr);
    Callback<> second(Nothing, nullptr);
    Callback<> third(Nothing, nullptr);
    {
        CallbackDeque queue;
        queue.Enqueue(&first);
        queue.Enqueue(&second);
        queue.Enqueue(&third);
        EXPECT_EQ(queue.First(), &first);
        second.Cancel();
        EXPECT_EQ(first.mNext, &third) << "a cancelled entry leaves the others in order";
    }
    EXPECT_FALSE(first.IsRegistered());
    EXPECT_FALSE(third.IsRegistered());

    CallbackDeque queue;
    queue.Enqueue(&first);
    queue.Enqueue(&second);
    queue.CancelAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(first.IsRegistered());
    EXPECT_FALSE(second.IsRegistered());
}

} // namespace
