// The server-wide first-in-first-out queue of pushed messages and its one
// dispatcher thread, which hands each entry to its connection's writer in
// queue order, pausing after every entry so pushes are paced.
#pragma once

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class WebSocketSession;

class OutboundQueue
{
public:
    struct Entry
    {
        std::weak_ptr<WebSocketSession> session;
        std::string message;
        std::string name; // chooses the log level of the send line
        std::chrono::steady_clock::time_point scheduledTime;
    };

    OutboundQueue(std::chrono::steady_clock::duration pause, std::shared_ptr<spdlog::logger> logger);
    // Stops the dispatcher when it still runs.
    ~OutboundQueue();

    OutboundQueue(const OutboundQueue &)             = delete;
    OutboundQueue & operator=(const OutboundQueue &) = delete;

    // Starts the dispatcher thread; once only.
    void startDispatcher();
    // Lets the dispatcher finish its pass over what is queued, then joins it.
    // No effect when it never started or already stopped.
    void stopDispatcher();

    // Appends the entries in order, as one block; wakes the dispatcher.
    void push(std::vector<Entry> entries);

    // How long the head entry has waited; nothing when the queue is empty.
    std::optional<std::chrono::nanoseconds> oldestAge() const;

    std::size_t size() const;

private:
    void run();
    void dispatch(Entry & entry);

    const std::chrono::steady_clock::duration pause_;
    std::shared_ptr<spdlog::logger> logger_;
    mutable std::mutex queueMutex_;
    std::condition_variable queueCondition_;
    std::deque<Entry> messageQueue_;
    std::atomic<bool> dispatcherRunning_{ false };
    std::thread dispatcherThread_;
};
