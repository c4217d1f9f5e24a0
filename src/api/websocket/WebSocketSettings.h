// The WebSocket API's timing settings and resource bounds; the defaults are the
// daemon's, tests shorten the waits.
#pragma once

#include <chrono>
#include <cstddef>

struct WebSocketSettings
{
    // Reading the upgrade request, and writing a refusal, must finish within this.
    std::chrono::steady_clock::duration upgradeDeadline = std::chrono::seconds(30);
    std::chrono::steady_clock::duration handshakeTimeout = std::chrono::seconds(30);
    // A peer silent for this long (pings unanswered) is dropped; pings go out at half of it.
    std::chrono::steady_clock::duration idleTimeout = std::chrono::seconds(300);

    // The dispatcher's pause after each entry it takes from the outbound queue.
    std::chrono::steady_clock::duration dispatchPause = std::chrono::milliseconds(5);

    std::chrono::steady_clock::duration heartbeatInterval      = std::chrono::seconds(10);
    std::chrono::steady_clock::duration heartbeatLateThreshold = std::chrono::seconds(20);
    std::chrono::steady_clock::duration heartbeatSummaryInterval = std::chrono::minutes(10);
    std::chrono::steady_clock::duration dispatchStallThreshold = std::chrono::seconds(10);
    std::chrono::steady_clock::duration dispatchStallLogInterval = std::chrono::minutes(1);
    // A pushed message whose write takes longer is logged as an error.
    std::chrono::steady_clock::duration slowWriteThreshold = std::chrono::seconds(5);

    // A connection whose unwritten messages exceed either bound is not reading:
    // it is closed rather than left to grow the daemon's memory.
    std::size_t maxQueuedWrites     = 1024;
    std::size_t maxQueuedWriteBytes = 8 * 1024 * 1024;
    // Unwritten messages of all connections together; a connection whose next
    // message would take them past it is closed as for its own bound.
    std::size_t maxQueuedWriteBytesTotal = 64 * 1024 * 1024;

    // Open (or opening) connections one application may hold; each gets its own
    // heartbeat thread and heartbeats, so this bounds that work per application.
    std::size_t maxConnectionsPerApp = 8;
    // Connections of all applications together, open or upgrading; beyond it an
    // upgrade is refused like an application over its own cap.
    std::size_t maxConnections = 128;

    // Requests are handled on these threads, one at a time per connection and
    // in order; a connection's next message is read once its reply is queued.
    // Beyond `requestThreads` running and `maxQueuedRequests` waiting, a request
    // is answered at once with a "processing_error" reply.
    std::size_t requestThreads    = 16;
    std::size_t maxQueuedRequests = 48;

    // What all connections together may hold of incoming messages, from the
    // first byte read to the end of their handling; a connection that needs
    // more is closed as for a message over the per-message limit.
    std::size_t maxBufferedInputBytes = 64 * 1024 * 1024;
    // Values one request message may hold (counted from above before it is
    // parsed); beyond them it is answered as text that is not JSON. Each value
    // costs up to ~100 bytes of tree, so a message's tree stays within about
    // 6.5 MiB beside its strings, which cost their length.
    std::size_t maxMessageValues = 65536;
};
