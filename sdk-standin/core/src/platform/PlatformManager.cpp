// The event loop: one thread, a FIFO of posted work, a set of timers over
// SystemClock() and watched descriptors, waited for with poll(). An eventfd
// wakes the wait whenever work, a timer or a clock move arrives. Callbacks run
// with no lock held, so they may post, arm timers or change watches
// re-entrantly.
#include <platform/PlatformManager.h>
#include <system/SystemLayer.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace chip {
namespace DeviceLayer {
namespace {

using System::Clock::Milliseconds64;

// Init(), Start(), Stop() and Shutdown() move the loop through these states in order and back to
// kUninitialized. Stop() is also accepted from kInitialized. A stopped loop can't be started again
// until Shutdown() and Init() have run.
enum class LoopState
{
    kUninitialized,
    // Work and timers are accepted here, but nothing runs them until Start() creates the thread.
    kInitialized,
    kRunning,
    kStopped,
};

// A timer is identified by its callback and context together, so arming the same pair again
// replaces the earlier timer, while one callback may serve several contexts.
struct TimerKey
{
    System::TimerCompleteCallback callback;
    void * context;
    bool operator<(const TimerKey & other) const
    {
        // std::less gives a total order even for unrelated pointers, which the built-in operator
        // does not promise and std::map needs.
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

// A watch joins the wait only while wantRead is set, callback is not null and invalid is false.
struct SocketWatch
{
    int fd                               = -1;
    System::SocketWatchCallback callback = nullptr;
    intptr_t data                        = 0;
    bool wantRead                        = false;
    bool invalid                         = false; // poll() said POLLNVAL: left out of later waits
};

// mMutex guards all the mutable state except mLoopThreadId, which is atomic. mWakeFd is const and
// is used without the lock.
class EventLoop : public System::Layer
{
public:
    // Non-blocking, so neither a write to a full counter nor a read of an empty one can stall the
    // caller.
    EventLoop() : mWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    CHIP_ERROR Init()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mState != LoopState::kUninitialized)
            return CHIP_ERROR_INCORRECT_STATE;
        mState = LoopState::kInitialized;
        // Deadlines are compared with SystemClock(), so a clock move can make a timer due while
        // the loop is asleep in poll().
        System::Clock::Internal::SetClockAdvanceObserver(&EventLoop::WakeFromClock);
        return CHIP_NO_ERROR;
    }

    CHIP_ERROR Start()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mState != LoopState::kInitialized)
            return CHIP_ERROR_INCORRECT_STATE;
        mState  = LoopState::kRunning;
        // The new thread blocks on mMutex in Run() until this function releases it, so mThread is
        // assigned before the loop handles anything.
        mThread = std::thread([this] { Run(); });
        return CHIP_NO_ERROR;
    }

    // Queues work from any thread, including the loop's own. An error means the work was not
    // queued and will not run.
    CHIP_ERROR Post(std::function<void()> work)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mState != LoopState::kInitialized && mState != LoopState::kRunning)
                return CHIP_ERROR_INCORRECT_STATE;
            mWork.push_back(std::move(work));
        }
        Wake();
        return CHIP_NO_ERROR;
    }

    // Work already queued still runs before the thread ends, but pending timers do not fire.
    // Called from another thread, this returns after the loop has finished; called from a
    // callback, it returns at once and the loop ends later.
    CHIP_ERROR Stop()
    {
        // The join happens outside the lock because Run() needs mMutex to finish; joining with it
        // held would deadlock.
        std::thread toJoin;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mState != LoopState::kRunning && mState != LoopState::kInitialized)
                return CHIP_ERROR_INCORRECT_STATE;
            mState = LoopState::kStopped;
            // A thread can't join itself, so a stop from a callback leaves mThread in place for
            // Shutdown() to detach.
            if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
                toJoin = std::move(mThread);
        }
        Wake();
        if (toJoin.joinable())
            toJoin.join();
        return CHIP_NO_ERROR;
    }

    void Shutdown()
    {
        // The result is ignored because a loop that is already stopped or was never initialized is
        // acceptable here.
        Stop();
        std::deque<std::function<void()>> leftover;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mThread.joinable())
                mThread.detach(); // stopped from its own thread; it ends by itself
            // Swapped out so that the work can run without mMutex and may call back into the loop.
            // By then the state is kUninitialized, so anything it tries to post is refused.
            leftover.swap(mWork);
            mTimers.clear();
            mWatches.clear();
            mReady.clear();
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

    // Needs no lock. While no loop runs, the stored id is the default one, which matches no
    // running thread.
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
            // The deadline is an absolute time in 64-bit milliseconds, so later clock moves count
            // towards it.
            auto deadline = System::SystemClock().GetMonotonicTimestamp() + Milliseconds64(aDelay.count());
            // Re-arming overwrites the old deadline and takes a new sequence number, which puts
            // the timer behind others with the same deadline.
            mTimers[TimerKey{ onComplete, appState }] = TimerEntry{ deadline, mNextSequence++ };
        }
        Wake();
        return CHIP_NO_ERROR;
    }

    // Needs no wake: at worst the loop wakes at the old deadline, finds nothing due and waits
    // again. A callback the loop has already taken out of the map still runs.
    void CancelTimer(System::TimerCompleteCallback onComplete, void * appState) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTimers.erase(TimerKey{ onComplete, appState });
    }

    // Already false inside the timer's own callback, unless it has been armed again, because the
    // entry is erased before the call.
    bool IsTimerActive(System::TimerCompleteCallback onComplete, void * appState) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTimers.count(TimerKey{ onComplete, appState }) != 0;
    }

    // Returns zero both for a timer that is not armed and for one that is due but has not yet run;
    // IsTimerActive() tells them apart.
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
        // This goes into the work queue, not the timer map, so CancelTimer() does not remove it
        // and IsTimerActive() does not see it.
        return Post([this, onComplete, appState] { onComplete(this, appState); });
    }

    CHIP_ERROR ScheduleLambda(std::function<void()> lambda) override { return Post(std::move(lambda)); }

    // The new watch has no callback and asks for no reads, so it doesn't affect the wait and no
    // wake is needed.
    CHIP_ERROR StartWatchingSocket(int fd, System::SocketWatchToken * tokenOut) override
    {
        if (fd < 0 || tokenOut == nullptr)
            return CHIP_ERROR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(mMutex);
        const System::SocketWatchToken token = mNextToken++;
        mWatches[token].fd                   = fd;
        *tokenOut                            = token;
        return CHIP_NO_ERROR;
    }

    // Set the callback before requesting reads. This does not wake the loop, so a wait that left
    // the descriptor out for want of a callback goes on without it.
    CHIP_ERROR SetCallback(System::SocketWatchToken token, System::SocketWatchCallback callback, intptr_t data) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mWatches.find(token);
        if (it == mWatches.end())
            return CHIP_ERROR_INVALID_ARGUMENT;
        it->second.callback = callback;
        it->second.data     = data;
        return CHIP_NO_ERROR;
    }

    CHIP_ERROR RequestCallbackOnPendingRead(System::SocketWatchToken token) override { return SetWantRead(token, true); }

    CHIP_ERROR ClearCallbackOnPendingRead(System::SocketWatchToken token) override { return SetWantRead(token, false); }

    // Results for this token still queued in mReady are dropped later, when DispatchReady() no
    // longer finds the watch.
    CHIP_ERROR StopWatchingSocket(System::SocketWatchToken * token) override
    {
        if (token == nullptr)
            return CHIP_ERROR_INVALID_ARGUMENT;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mWatches.erase(*token);
        }
        *token = 0;
        // The loop may be inside poll() on that descriptor: let it rebuild its set
        // before the owner closes the descriptor.
        Wake();
        return CHIP_NO_ERROR;
    }

private:
    static void WakeFromClock();

    // The write adds one to the eventfd counter, which stays readable until drained. A wake sent
    // just before poll() starts therefore still ends that wait.
    void Wake()
    {
        if (mWakeFd < 0)
            return;
        const uint64_t one = 1;
        // A full counter (EAGAIN) still leaves the descriptor readable: nothing is lost.
        [[maybe_unused]] ssize_t written = write(mWakeFd, &one, sizeof(one));
    }

    CHIP_ERROR SetWantRead(System::SocketWatchToken token, bool want)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mWatches.find(token);
            if (it == mWatches.end())
                return CHIP_ERROR_INVALID_ARGUMENT;
            it->second.wantRead = want;
        }
        Wake();
        return CHIP_NO_ERROR;
    }

    // Runs the callback of one descriptor found ready by the last wait, if its
    // watch still wants it; called with mMutex held, returns with it held.
    void DispatchReady(std::unique_lock<std::mutex> & lock, System::SocketWatchToken token, System::SocketEvents events)
    {
        // Timers and work may have run since the wait, so the watch may be gone or may no longer
        // want reads.
        auto it = mWatches.find(token);
        if (it == mWatches.end() || !it->second.wantRead || it->second.callback == nullptr)
            return;
        // Copied because the watch can be erased by another thread, or by the callback itself,
        // once the lock is dropped.
        auto callback = it->second.callback;
        auto data     = it->second.data;
        lock.unlock();
        callback(events, data);
        lock.lock();
    }

    // Takes the earliest due timer, if any; called with mMutex held.
    bool TakeDueTimer(TimerKey & key)
    {
        // The map is ordered by key, not by deadline, so every entry is scanned. With now at 120
        // and two timers due at 100, numbered 5 and 2, number 2 is taken first.
        auto now  = System::SystemClock().GetMonotonicTimestamp();
        auto best = mTimers.end();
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
        key = best->first;
        // Erased before the callback runs, so the callback can arm the same timer again without
        // losing it.
        mTimers.erase(best);
        return true;
    }

    // Each pass handles one item and then starts over, in this priority: due timer, posted work,
    // stop check, ready descriptor, wait. A steady flow of timers or work thus holds back
    // descriptors.
    void Run()
    {
        mLoopThreadId.store(std::this_thread::get_id());
        std::unique_lock<std::mutex> lock(mMutex);
        // Due timers go before posted work, so work posted after the clock moved
        // runs after every timer that was due by then.
        while (true)
        {
            TimerKey due{};
            if (mState == LoopState::kRunning && TakeDueTimer(due))
            {
                lock.unlock();
                due.callback(this, due.context);
                lock.lock();
                continue;
            }
            if (!mWork.empty())
            {
                // Moved out and popped before unlocking, since other threads may push to the queue
                // while the work runs.
                auto work = std::move(mWork.front());
                mWork.pop_front();
                lock.unlock();
                work();
                lock.lock();
                continue;
            }
            // Tested after the work queue, so a stopping loop first empties it, including work
            // that was queued just before Stop().
            if (mState != LoopState::kRunning)
                break;
            if (!mReady.empty())
            {
                auto ready = mReady.front();
                mReady.pop_front();
                DispatchReady(lock, ready.first, ready.second);
                continue;
            }
            WaitForWork(lock);
        }
        // From here on IsLoopThread() is false for this thread too.
        mLoopThreadId.store(std::thread::id());
    }

    // Waits until work is posted, a timer may be due, the clock moves or a
    // watched descriptor is ready; ready descriptors are queued in mReady.
    void WaitForWork(std::unique_lock<std::mutex> & lock)
    {
        int timeoutMs = -1; // a mock clock wakes us through WakeFromClock when it moves
        // A mock clock does not follow real time, so a time-out computed from it would mean
        // nothing to poll().
        if (!mTimers.empty() && !System::SystemClock().IsMock())
        {
            Milliseconds64 earliest = mTimers.begin()->second.deadline;
            for (auto & entry : mTimers)
                earliest = std::min(earliest, entry.second.deadline);
            auto now = System::SystemClock().GetMonotonicTimestamp();
            // A timer came due since the last check in Run(), so go back and run it instead of
            // sleeping.
            if (earliest <= now)
                return;
            const uint64_t wait = (earliest - now).count();
            // Capped at one minute, which also keeps the value within int. A timer 90 seconds away
            // takes two waits: 60 seconds, then about 30.
            timeoutMs           = wait > 60000 ? 60000 : static_cast<int>(wait);
        }

        std::vector<pollfd> fds;
        // tokens[i - 1] belongs to fds[i], because slot 0 of fds is the wake descriptor.
        std::vector<System::SocketWatchToken> tokens;
        fds.push_back(pollfd{ mWakeFd, POLLIN, 0 });
        for (auto & [token, watch] : mWatches)
        {
            if (!watch.wantRead || watch.callback == nullptr || watch.invalid)
                continue;
            fds.push_back(pollfd{ watch.fd, POLLIN, 0 });
            tokens.push_back(token);
        }

        // Other threads must be able to post and change watches during the wait. The two vectors
        // are local copies, so such changes can't disturb poll().
        lock.unlock();
        int count = poll(fds.data(), fds.size(), timeoutMs);
        if (count > 0 && (fds[0].revents & POLLIN) != 0)
        {
            // One read resets the counter to zero, so any number of wakes since the last drain
            // costs a single pass.
            uint64_t drained;
            [[maybe_unused]] ssize_t got = read(mWakeFd, &drained, sizeof(drained));
        }
        lock.lock();
        if (count <= 0)
            return; // time-out, or EINTR: the loop looks again

        for (size_t i = 1; i < fds.size(); ++i)
        {
            const short revents = fds[i].revents;
            if (revents == 0)
                continue;
            System::SocketEvents events = 0;
            if (revents & POLLIN)
                events |= System::kRead;
            // poll() reports these conditions without being asked for them, so they reach the
            // callback as kError, possibly together with kRead.
            if (revents & (POLLERR | POLLHUP | POLLNVAL))
                events |= System::kError;
            if (revents & POLLNVAL)
            {
                // A descriptor closed while still watched would make every poll
                // return at once: report it once and stop asking for it.
                auto it = mWatches.find(tokens[i - 1]);
                if (it != mWatches.end())
                    it->second.invalid = true;
            }
            mReady.emplace_back(tokens[i - 1], events);
        }
    }

    std::mutex mMutex;
    const int mWakeFd;
    std::deque<std::function<void()>> mWork;
    std::map<System::SocketWatchToken, SocketWatch> mWatches;
    // Emptied by Run() before it waits again, so one descriptor is not queued by two successive
    // waits.
    std::deque<std::pair<System::SocketWatchToken, System::SocketEvents>> mReady;
    // Counts up without reuse, so a stale token can't reach a newer watch. It starts at 1 because
    // StopWatchingSocket() resets the caller's token to 0.
    System::SocketWatchToken mNextToken = 1;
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

// Takes no lock, as it only writes to the eventfd. Run() then rereads the clock and decides which
// timers are due.
void EventLoop::WakeFromClock()
{
    Loop().Wake();
}

// The PlatformManager methods below forward to the one EventLoop behind Loop().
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
    // Only the integer is captured; whatever it may refer to must stay valid until the work has
    // run.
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

// No lock is tested: the answer is whether the caller is on the loop thread.
bool PlatformManager::IsChipStackLockedByCurrentThread() const
{
    return Loop().IsLoopThread();
}

PlatformManager & PlatformMgr()
{
    return gPlatformManager;
}

System::Layer & SystemLayer()
{
    return Loop();
}

} // namespace DeviceLayer
} // namespace chip
