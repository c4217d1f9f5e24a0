// A connected non-blocking socket descriptor as a synchronous stream (Beast's
// SyncReadStream and SyncWriteStream): each call is one recvmsg or sendmsg
// that never waits; what would wait fails with would_block, the peer's end
// with eof. It owns nothing and registers nothing with any I/O context.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <cstddef>
#include <sys/socket.h>
#include <sys/uio.h>

class DescriptorStream
{
public:
    explicit DescriptorStream(int fd) : fd_(fd) {}

    template <typename MutableBuffers>
    std::size_t read_some(const MutableBuffers & buffers, boost::system::error_code & ec)
    {
        bool peerEnded      = false;
        const std::size_t n = Transfer(buffers, ec, [&](msghdr & message) {
            const ssize_t got = ::recvmsg(fd_, &message, 0);
            peerEnded         = got == 0;
            return got;
        });
        if (peerEnded)
            ec = boost::asio::error::eof;
        return n;
    }

    template <typename ConstBuffers>
    std::size_t write_some(const ConstBuffers & buffers, boost::system::error_code & ec)
    {
        // No SIGPIPE for a peer gone: its error is reported as for any failed write.
        return Transfer(buffers, ec, [&](msghdr & message) { return ::sendmsg(fd_, &message, MSG_NOSIGNAL); });
    }

    template <typename MutableBuffers>
    std::size_t read_some(const MutableBuffers & buffers)
    {
        return OrThrow([&](boost::system::error_code & ec) { return read_some(buffers, ec); });
    }

    template <typename ConstBuffers>
    std::size_t write_some(const ConstBuffers & buffers)
    {
        return OrThrow([&](boost::system::error_code & ec) { return write_some(buffers, ec); });
    }

private:
    // Buffers beyond these go with the next call, as a partial transfer.
    static constexpr std::size_t kMaxPieces = 16;

    template <typename Buffers>
    static std::size_t Gather(const Buffers & buffers, iovec (&pieces)[kMaxPieces])
    {
        std::size_t count = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers) && count < kMaxPieces;
             ++it)
        {
            const auto piece = boost::asio::buffer(*it);
            if (piece.size() == 0)
                continue;
            pieces[count].iov_base = const_cast<void *>(static_cast<const void *>(piece.data()));
            pieces[count].iov_len  = piece.size();
            ++count;
        }
        return count;
    }

    template <typename Call>
    static std::size_t OrThrow(Call && call)
    {
        boost::system::error_code ec;
        const std::size_t n = call(ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }

    // One system call over the buffers, retried only when a signal cut it short.
    template <typename Buffers, typename Call>
    static std::size_t Transfer(const Buffers & buffers, boost::system::error_code & ec, Call && call)
    {
        msghdr message{};
        iovec pieces[kMaxPieces];
        message.msg_iov    = pieces;
        message.msg_iovlen = Gather(buffers, pieces);
        ec                 = {};
        if (message.msg_iovlen == 0)
            return 0;
        for (;;)
        {
            const ssize_t n = call(message);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                return Failed(ec);
        }
    }

    static std::size_t Failed(boost::system::error_code & ec)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            ec = boost::asio::error::would_block;
        else
            ec = boost::system::error_code(errno, boost::system::system_category());
        return 0;
    }

    int fd_;
};
