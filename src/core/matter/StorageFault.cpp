/*
 * Tests a storage file by making the real system calls and turns the first failure into text; an
 * empty string means no fault throughout. The read pass also counts the file's bytes, and that
 * count sets how much the trial write puts beside it, so a disk with too little room for a second
 * copy shows up as well. A read fault ends the check before anything is written.
 */
#include "core/matter/StorageFault.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace matter {
namespace core {

namespace {

std::string SystemError(const char * call, const std::string & path, int err)
{
    return std::string(call) + "(" + path + "): " + std::strerror(err);
}

// The file's size, or the failed call; a missing file has size 0.
std::string ReadAll(const std::string & path, size_t & size)
{
    size         = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::string() : SystemError("open", path, errno);
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return SystemError("read", path, err);
        }
        if (n == 0)
            break;
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    return std::string();
}

std::string TryWrite(const std::string & path, size_t size)
{
    ::unlink(path.c_str());
    // O_EXCL demands a new file: a name that reappears after the unlink gives an error instead of
    // being written over.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return SystemError("open", path, errno);
    // An empty or missing file still gets a one-byte trial, since writing nothing would prove
    // nothing.
    const std::vector<char> zeros(std::max<size_t>(size, 1), '\0');
    std::string fault;
    size_t done = 0;
    while (fault.empty() && done < zeros.size())
    {
        const ssize_t n = ::write(fd, zeros.data() + done, zeros.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fault = SystemError("write", path, n == 0 ? EIO : errno);
        else
            done += static_cast<size_t>(n);
    }
    // write may succeed while the data is still cached, so fsync brings out delayed errors. It is
    // skipped after a failed write, which keeps the first fault.
    if (fault.empty() && ::fsync(fd) != 0)
        fault = SystemError("fsync", path, errno);
    ::close(fd);
    ::unlink(path.c_str());
    return fault;
}

} // namespace

std::string DescribeStorageFault(const std::string & filePath)
{
    size_t size             = 0;
    const std::string fault = ReadAll(filePath, size);
    if (!fault.empty())
        return fault;
    return TryWrite(filePath + kStorageTrialSuffix, size);
}

std::string StorageFaultSuffix(const std::string & filePath)
{
    const std::string fault = DescribeStorageFault(filePath);
    return fault.empty() ? std::string() : " (" + fault + ")";
}

} // namespace core
} // namespace matter
