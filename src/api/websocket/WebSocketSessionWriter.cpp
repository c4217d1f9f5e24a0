// WebSocketSession: the connection's single writer. Replies and pushed
// messages leave one write at a time, in the order they reached it; a peer
// that lets too much pile up, alone or with the others, is closed.
#include "api/websocket/WebSocketServer.h"
#include "api/websocket/WebSocketSession.h"
#include "utils/LogExcerpt.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/error.hpp>

#include <functional>

namespace beast     = boost::beast;
namespace websocket = boost::beast::websocket;

// Feeds pushed messages and replies into one queue and writes its head until the queue is empty.
// Pushed messages are posted to the strand first, while replies call enqueue directly. enqueue
// starts doWrite when no write is running, and each successful onWrite removes the head and calls
// doWrite again. Queued bytes are charged to the session and the server's output budget, and given
// back when an entry is written or dropped. True from sendMessageDirect means posted, not written.
bool WebSocketSession::sendMessageDirect(std::string text, const std::string & name)
{
    if (!isActive())
    {
        logger_->debug("WebSocketSession {}: Cannot send message, session is not active", sessionId_);
        return false;
    }
    const auto level = name == "heartbeat" ? spdlog::level::debug : spdlog::level::info;
    logger_->log(level, "WebSocketSession {}: Sending message (hash: {}) to app '{}': {}", sessionId_, std::hash<std::string>{}(text),
                 logSource_, utils::LogExcerpt(text));
    boost::asio::post(strand_, [self = shared_from_this(), text = std::move(text)]() mutable {
        // Checked again because the session may have begun closing between the post and this run
        // on the strand.
        if (self->isClosing_)
            return;
        self->enqueue({ std::move(text), false });
    });
    return true;
}

void WebSocketSession::sendResponse(std::string text)
{
    logger_->debug("WebSocketSession {}: Queueing response: {}", sessionId_, utils::LogExcerpt(text));
    if (isClosing_)
        return;
    enqueue({ std::move(text), true });
}

void WebSocketSession::enqueue(Outgoing entry)
{
    const auto server = server_.lock();
    // The server's budget is asked last, so an entry refused by the session's own bounds reserves
    // nothing there. With a byte bound of 100 and 90 queued, a text of 10 still fits and one of 11
    // closes the connection. A text above the bound closes it even when the queue is empty.
    if (writeQueue_.size() >= settings_.maxQueuedWrites || queuedBytes_ + entry.text.size() > settings_.maxQueuedWriteBytes ||
        (server && !server->reserveOutput(entry.text.size())))
    {
        logger_->error("WebSocketSession {}: Closing the connection of app '{}': {} messages ({} bytes) are waiting to be written, "
                       "the peer is not reading",
                       sessionId_, logSource_, writeQueue_.size(), queuedBytes_);
        beginClosing();
        // The entry being written must outlive its write, which the close aborts.
        while (writeQueue_.size() > (isWriting_ ? 1U : 0U))
        {
            releaseQueued(writeQueue_.back().text.size());
            writeQueue_.pop_back();
        }
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
        return;
    }
    queuedBytes_ += entry.text.size();
    writeQueue_.push_back(std::move(entry));
    if (!isWriting_)
        doWrite();
}

void WebSocketSession::doWrite()
{
    if (writeQueue_.empty())
    {
        isWriting_ = false;
        return;
    }
    isWriting_ = true;
    // The write uses head.text without copying it. Appending to a deque leaves references to its
    // elements valid, so entries may be queued meanwhile, but the head must not be removed.
    const Outgoing & head = writeQueue_.front();
    if (head.reply)
        logger_->info("WebSocketSession {}: Sending response: {}", sessionId_, utils::LogExcerpt(head.text));
    else
        writeStartedAt_ = std::chrono::steady_clock::now();
    ws_.async_write(boost::asio::buffer(head.text),
                    [self = shared_from_this()](boost::system::error_code ec, std::size_t bytes) { self->onWrite(ec, bytes); });
}

void WebSocketSession::onWrite(boost::system::error_code ec, std::size_t)
{
    if (ec)
    {
        if (ec == boost::asio::error::operation_aborted || ec == websocket::error::closed)
            logger_->debug("WebSocketSession {}: Write cancelled, connection closing", sessionId_);
        else
            logger_->error("WebSocketSession {}: Write error: {}", sessionId_, ec.message());
        isWriting_ = false;
        beginClosing();
        // The failed head is still in the queue and in queuedBytes_, so clearing the queue and
        // releasing the whole count settles both, also after enqueue has dropped the rest.
        writeQueue_.clear();
        releaseQueued(queuedBytes_);
        return;
    }
    const Outgoing & head = writeQueue_.front();
    if (head.reply)
    {
        logger_->debug("WebSocketSession {}: Response sent successfully", sessionId_);
    }
    else
    {
        const auto took = std::chrono::steady_clock::now() - writeStartedAt_;
        if (took > settings_.slowWriteThreshold)
            logger_->error("WebSocketSession {}: Writing a message to app '{}' took {}ms", sessionId_, logSource_,
                           std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        logger_->debug("WebSocketSession {}: Message sent successfully", sessionId_);
    }
    // The size must be read before pop_front destroys the entry that head refers to.
    releaseQueued(head.text.size());
    writeQueue_.pop_front();
    doWrite();
}

// The amount must be part of what enqueue added, or the unsigned count would wrap. It is passed by
// value, so onWrite can hand in queuedBytes_ itself.
void WebSocketSession::releaseQueued(std::size_t bytes)
{
    queuedBytes_ -= bytes;
    if (const auto server = server_.lock())
        server->releaseOutput(bytes);
}
