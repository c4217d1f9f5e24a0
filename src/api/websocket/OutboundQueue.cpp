/*
 * Delivers queued messages to their sessions from one dispatcher thread, in the order they were
 * pushed. push appends under the mutex and wakes run, which takes one entry at a time, releases
 * the lock, dispatches it and pauses. Stopping clears the running flag, wakes the thread and waits
 * for it to finish.
 */
#include "api/websocket/OutboundQueue.h"

#include "api/websocket/WebSocketSession.h"

#include <functional>

namespace {

// Used for the debug line only; queue ages use the steady clock, which clock adjustments do not
// move.
long long WallClockMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

OutboundQueue::OutboundQueue(std::chrono::steady_clock::duration pause, std::shared_ptr<spdlog::logger> logger) :
    pause_(pause), logger_(std::move(logger))
{}

OutboundQueue::~OutboundQueue()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    stopDispatcher();
}

void OutboundQueue::startDispatcher()
{
    // Set before the thread exists, or run could see false and leave at once. Do not call this
    // while a dispatcher is running, since assigning over a joinable thread terminates the
    // program.
    dispatcherRunning_ = true;
    dispatcherThread_  = std::thread([this] { run(); });
    logger_->info("WebSocketServer: Started message dispatcher thread");
}

void OutboundQueue::stopDispatcher()
{
    // Makes a second stop harmless, such as the destructor's after an explicit one.
    if (!dispatcherRunning_)
        return;
    logger_->info("WebSocketServer: Stopping message dispatcher");
    {
        // Changing the flag under the mutex keeps the dispatcher from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> lock(queueMutex_);
        dispatcherRunning_ = false;
    }
    queueCondition_.notify_all();
    if (dispatcherThread_.joinable())
        dispatcherThread_.join();
}

void OutboundQueue::push(std::vector<Entry> entries)
{
    {
        // One lock for the whole batch keeps its entries next to each other in the queue.
        std::lock_guard<std::mutex> lock(queueMutex_);
        for (Entry & entry : entries)
            messageQueue_.push_back(std::move(entry));
    }
    queueCondition_.notify_one();
}

std::optional<std::chrono::nanoseconds> OutboundQueue::oldestAge() const
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (messageQueue_.empty())
        return std::nullopt;
    // Measures from the front entry's scheduledTime; an entry already taken for dispatch no longer
    // counts.
    return std::chrono::steady_clock::now() - messageQueue_.front().scheduledTime;
}

std::size_t OutboundQueue::size() const
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    return messageQueue_.size();
}

void OutboundQueue::run()
{
    logger_->info("WebSocketServer: Message dispatcher thread started");
    std::unique_lock<std::mutex> lock(queueMutex_);
    while (dispatcherRunning_)
    {
        queueCondition_.wait(lock, [this] { return !messageQueue_.empty() || !dispatcherRunning_; });
        // Once a pass has begun it drains the queue, so a stop delivers what was
        // queued before it (to sessions still active).
        while (!messageQueue_.empty())
        {
            Entry entry = std::move(messageQueue_.front());
            messageQueue_.pop_front();
            // Released for the send and the pause, so that push, size and oldestAge are not held
            // up by a slow session.
            lock.unlock();
            try
            {
                dispatch(entry);
            }
            catch (const std::exception & e)
            {
                // Caught here so that one failing message does not end the thread and with it the
                // program.
                logger_->error("WebSocketServer: Dispatching a message failed: {}", e.what());
            }
            // Frees the message text before the pause instead of after it.
            entry = {};
            // Also applies while draining at a stop: 50 entries with a 20 ms pause hold up the
            // join for at least a second.
            std::this_thread::sleep_for(pause_);
            lock.lock();
        }
    }
    lock.unlock();
    logger_->info("WebSocketServer: Message dispatcher thread stopped");
}

void OutboundQueue::dispatch(Entry & entry)
{
    // The shared pointer keeps the session alive until the send call returns.
    std::shared_ptr<WebSocketSession> session = entry.session.lock();
    if (!session)
    {
        logger_->debug("WebSocketServer: Session no longer exists, dropping message");
        return;
    }
    if (!session->isActive())
    {
        logger_->debug("WebSocketServer: Skipping inactive session");
        return;
    }
    // Has to come before the send, which moves the message text out of the entry.
    logger_->debug("WebSocketServer: [{}ms] Dispatching message (hash: {}) to session {} (ptr: {})", WallClockMillis(),
                   std::hash<std::string>{}(entry.message), session->getSessionId(), static_cast<const void *>(session.get()));
    if (!session->sendMessageDirect(std::move(entry.message), entry.name))
        logger_->debug("WebSocketServer: Failed to send message, session may be closing");
}
