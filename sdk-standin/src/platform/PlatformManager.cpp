// The event loop: one thread, a FIFO of posted work and a set of timers over
// SystemClock(). Callbacks run with no lock held, so they may post or arm
// timers re-entrantly.
#include <platform/PlatformManager.h>
#include <system/SystemLayer.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace chip {
namespace DeviceLayer {
namespace {

using System::Clock::Milliseconds64;

// Work and timers are accepted only in kInitialized and kRunning. A stopped loop refuses both Init
// and Start until Shutdown puts it back to kUninitialized.
enum class LoopState
{
    kUninitialized,
    kInitialized,
    kRunning,
    kStopped,
};

// A timer is identified by its callback and context together: one callback with two contexts makes
// two timers, while arming the same pair again replaces the first.
struct TimerKey
{
    System::TimerCompleteCallback callback;
    void * context;
    // std::less gives a total order even for unrelated pointers, which the built-in < does not
    // promise. The order says nothing about deadlines, so finding the next timer takes a scan.
    bool operator<(const TimerKey & other) const
    {
        if (callback != other.callback)
            return std::less<void *>()(reinterpret_cast<void *>(callback), reinterpret_cast<void *>(other.callback));
        return std::less<void *>()(context, other.context);
    }
};

struct TimerEntry
{
    Milliseconds64 deadline;
    uint64_t sequence; // keeps equal deadlines in the order they were armed
};

class EventLoop : public System::Layer
{
public:
    CHIP_ERROR Init()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mState != LoopState::kUninitialized)
            return CHIP_ERROR_INCORRECT_STATE;
        mState = LoopState::kInitialized;
        System::Clock::Internal::SetClockAdvanceObserver(&EventLoop::WakeFromClock);
        return CHIP_NO_ERROR;
    }

    // Needs a prior Init, and can succeed only once until Shutdown and Init have run again.
    CHIP_ERROR Start()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mState != LoopState::kInitialized)
            return CHIP_ERROR_INCORRECT_STATE;
        mState  = LoopState::kRunning;
        // The new thread needs mMutex, which is still held here, so Run handles nothing before
        // mThread has been assigned.
        mThread = std::thread([this] { Run(); });
        return CHIP_NO_ERROR;
    }

    // Work may be posted before Start; it then waits in mWork until Run picks it up, or until
    // Shutdown runs it.
    CHIP_ERROR Post(std::function<void()> work)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mState != LoopState::kInitialized && mState != LoopState::kRunning)
                return CHIP_ERROR_INCORRECT_STATE;
            mWork.push_back(std::move(work));
        }
        // Notified after the lock is released, so the woken thread does not at once block on
        // mMutex.
        mCondition.notify_all();
        return CHIP_NO_ERROR;
    }

    // Called from another thread while the loop runs, this returns only after Run has emptied
    // mWork and ended. Called from a callback on the loop thread, it only sets the state, and Run
    // ends once that callback has returned and the queue is empty.
    CHIP_ERROR Stop()
    {
        // Moved out of mThread so that the join happens without mMutex; Run needs that mutex to
        // finish, and joining under it would deadlock. A thread cannot join itself either, so in
        // that case it stays in mThread for Shutdown to deal with.
        std::thread toJoin;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mState != LoopState::kRunning && mState != LoopState::kInitialized)
                return CHIP_ERROR_INCORRECT_STATE;
            mState = LoopState::kStopped;
            if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
                toJoin = std::move(mThread);
        }
        mCondition.notify_all();
        if (toJoin.joinable())
            toJoin.join();
        return CHIP_NO_ERROR;
    }

    void Shutdown()
    {
        // The result is ignored because a loop that is already stopped, or was never initialized,
        // still has to go through the cleanup below.
        Stop();
        std::deque<std::function<void()>> leftover;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mThread.joinable())
                mThread.detach(); // stopped from its own thread; it ends by itself
            // Taken out under the lock but run after it is released, on the thread that called
            // Shutdown. By then the state is kUninitialized, so leftover work that tries to post
            // or arm a timer gets CHIP_ERROR_INCORRECT_STATE.
            leftover.swap(mWork);
            mTimers.clear();
            mState = LoopState::kUninitialized;
        }
        // Work posted before the loop ever ran still owns its argument: run it so
        // nothing it holds is leaked.
        for (auto & work : leftover)
            work();
    }

    bool IsInitialized()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mState == LoopState::kInitialized || mState == LoopState::kRunning;
    }

    bool IsRunning()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mState == LoopState::kRunning;
    }

    // Needs no lock because the id is atomic. While Run is not active it holds a default id, which
    // equals that of no running thread, so the answer is false.
    bool IsLoopThread() const { return std::this_thread::get_id() == mLoopThreadId.load(); }

    // System::Layer
    CHIP_ERROR StartTimer(System::Clock::Timeout aDelay, System::TimerCompleteCallback onComplete, void * appState) override
    {
        if (onComplete == nullptr)
            return CHIP_ERROR_INVALID_ARGUMENT;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mState == LoopState::kUninitialized || mState == LoopState::kStopped)
                return CHIP_ERROR_INCORRECT_STATE;
            // The deadline is absolute: with the clock at 1000 and a delay of 250 it becomes 1250.
            auto deadline = System::SystemClock().GetMonotonicTimestamp() + Milliseconds64(aDelay.count());
            // Arming an existing pair overwrites its deadline and also takes a new sequence
            // number, so it moves behind other timers with the same deadline.
            mTimers[TimerKey{ onComplete, appState }] = TimerEntry{ deadline, mNextSequence++ };
        }
        mCondition.notify_all();
        return CHIP_NO_ERROR;
    }

    // Has no effect on a callback that has already been taken to run, since TakeDueTimer removes
    // the entry first. An unknown pair is ignored.
    void CancelTimer(System::TimerCompleteCallback onComplete, void * appState) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTimers.erase(TimerKey{ onComplete, appState });
    }

    // False inside the timer's own callback, unless the callback has armed it again.
    bool IsTimerActive(System::TimerCompleteCallback onComplete, void * appState) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTimers.count(TimerKey{ onComplete, appState }) != 0;
    }

    // kZero means either that the timer is not armed or that it is already due; IsTimerActive
    // tells the two apart.
    System::Clock::Timeout GetRemainingTime(System::TimerCompleteCallback onComplete, void * appState) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mTimers.find(TimerKey{ onComplete, appState });
        if (it == mTimers.end())
            return System::Clock::kZero;
        auto now = System::SystemClock().GetMonotonicTimestamp();
        if (it->second.deadline <= now)
            return System::Clock::kZero;
        return System::Clock::Timeout(static_cast<uint32_t>((it->second.deadline - now).count()));
    }

    CHIP_ERROR ScheduleWork(System::TimerCompleteCallback onComplete, void * appState) override
    {
        if (onComplete == nullptr)
            return CHIP_ERROR_INVALID_ARGUMENT;
        // Goes into the same FIFO as Post, so it runs after timers that are already due, and the
        // callback receives this loop as its layer.
        return Post([this, onComplete, appState] { onComplete(this, appState); });
    }

    CHIP_ERROR ScheduleLambda(std::function<void()> lambda) override { return Post(std::move(lambda)); }

private:
    static void WakeFromClock();

    // Takes the earliest due timer, if any; called with mMutex held.
    bool TakeDueTimer(TimerKey & key)
    {
        auto now  = System::SystemClock().GetMonotonicTimestamp();
        auto best = mTimers.end();
        // Looks at every entry because the map is sorted by key. At time 100, with deadlines 90
        // (sequence 5), 80 (sequence 7) and 80 (sequence 6), the last one is taken.
        for (auto it = mTimers.begin(); it != mTimers.end(); ++it)
        {
            if (it->second.deadline > now)
                continue;
            if (best == mTimers.end() || it->second.deadline < best->second.deadline ||
                (it->second.deadline == best->second.deadline && it->second.sequence < best->second.sequence))
                best = it;
        }
        if (best == mTimers.end())
            return false;
        // Erased before the callback runs, so the callback can arm the same pair again without
        // losing the new entry.
        key = best->first;
        mTimers.erase(best);
        return true;
    }

    void Run()
    {
        mLoopThreadId.store(std::this_thread::get_id());
        std::unique_lock<std::mutex> lock(mMutex);
        // Due timers go before posted work, so work posted after the clock moved
        // runs after every timer that was due by then.
        while (true)
        {
            TimerKey due{};
            // Each pass handles one item and then looks at the timers again, so a long queue
            // cannot hold back a timer that comes due meanwhile. After Stop the timers are
            // skipped, while the remaining work is still run.
            if (mState == LoopState::kRunning && TakeDueTimer(due))
            {
                lock.unlock();
                due.callback(this, due.context);
                lock.lock();
                continue;
            }
            if (!mWork.empty())
            {
                // Moved out and popped before unlocking, because the work may post more and change
                // the deque.
                auto work = std::move(mWork.front());
                mWork.pop_front();
                lock.unlock();
                work();
                lock.lock();
                continue;
            }
            if (mState != LoopState::kRunning)
                break;
            WaitForWork(lock);
        }
        mLoopThreadId.store(std::thread::id());
    }

    // May return early or for no reason: Run checks the timers, the queue and the state again
    // after each return.
    void WaitForWork(std::unique_lock<std::mutex> & lock)
    {
        const bool mockClock = System::SystemClock().IsMock();
        if (mTimers.empty() || mockClock)
        {
            // A mock clock wakes us through WakeFromClock when it moves.
            mCondition.wait(lock);
            return;
        }
        Milliseconds64 earliest = mTimers.begin()->second.deadline;
        for (auto & entry : mTimers)
            earliest = std::min(earliest, entry.second.deadline);
        auto now = System::SystemClock().GetMonotonicTimestamp();
        if (earliest <= now)
            return;
        // With the earliest deadline at 1250 and the clock at 1000 this sleeps at most 250 ms.
        // StartTimer and Post notify, so an earlier timer or new work cuts the sleep short.
        mCondition.wait_for(lock, std::chrono::milliseconds((earliest - now).count()));
    }

    // Guards the queue, the timers, the sequence counter, the state and mThread; only
    // mLoopThreadId is read without it.
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::deque<std::function<void()>> mWork;
    std::map<TimerKey, TimerEntry> mTimers;
    uint64_t mNextSequence = 0;
    LoopState mState       = LoopState::kUninitialized;
    std::thread mThread;
    std::atomic<std::thread::id> mLoopThreadId{};

    friend EventLoop & Loop();
};

EventLoop & Loop()
{
    static EventLoop * loop = new EventLoop(); // never destroyed: timers may be touched during exit
    return *loop;
}

void EventLoop::WakeFromClock()
{
    // Taking and releasing the mutex before notifying closes a gap: the loop thread holds it from
    // reading the clock until it waits, so the notification cannot fall between the two and be
    // lost.
    EventLoop & loop = Loop();
    { std::lock_guard<std::mutex> lock(loop.mMutex); }
    loop.mCondition.notify_all();
}

PlatformManager gPlatformManager;

} // namespace

CHIP_ERROR PlatformManager::InitChipStack()
{
    return Loop().Init();
}

CHIP_ERROR PlatformManager::StartEventLoopTask()
{
    return Loop().Start();
}

CHIP_ERROR PlatformManager::ScheduleWork(AsyncWorkFunct workFunct, intptr_t arg)
{
    if (workFunct == nullptr)
        return CHIP_ERROR_INVALID_ARGUMENT;
    return Loop().Post([workFunct, arg] { workFunct(arg); });
}

CHIP_ERROR PlatformManager::StopEventLoopTask()
{
    return Loop().Stop();
}

void PlatformManager::Shutdown()
{
    Loop().Shutdown();
}

bool PlatformManager::IsInitialized() const
{
    return Loop().IsInitialized();
}

bool PlatformManager::IsEventLoopRunning() const
{
    return Loop().IsRunning();
}

// Tells whether the caller is on the loop thread; no lock is looked at.
bool PlatformManager::IsChipStackLockedByCurrentThread() const
{
    return Loop().IsLoopThread();
}

PlatformManager & PlatformMgr()
{
    return gPlatformManager;
}

// The layer is the same object that runs posted work, so timer callbacks and work share one thread
// while the loop runs.
System::Layer & SystemLayer()
{
    return Loop();
}

} // namespace DeviceLayer
} // namespace chip
