// Owns one file descriptor and closes it when it goes; a negative value owns nothing.
#pragma once

#include <unistd.h>

#include <utility>

namespace fileutil {

class UniqueFd
{
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(UniqueFd && other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd & operator=(UniqueFd &&)      = delete;
    UniqueFd(const UniqueFd &)             = delete;
    UniqueFd & operator=(const UniqueFd &) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over; this then owns nothing.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

} // namespace fileutil
