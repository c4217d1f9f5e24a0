#include "utils/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileutil {
namespace {

// Creates the temporary file afresh. A regular, singly linked leftover from an
// earlier crash is removed first; any other object at that name is left alone
// and the write fails, so nothing is ever written through a planted link.
int CreateTemporary(const std::string & tmpPath, unsigned mode)
{
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(tmpPath.c_str(), kFlags, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EEXIST)
        return fd;
    struct stat st;
    if (::lstat(tmpPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return -1;
    if (::unlink(tmpPath.c_str()) != 0)
        return -1;
    return ::open(tmpPath.c_str(), kFlags, static_cast<mode_t>(mode));
}

bool WriteAll(int fd, const void * data, size_t size)
{
    const char * cursor = static_cast<const char *>(data);
    size_t left         = size;
    while (left > 0)
    {
        const ssize_t written = ::write(fd, cursor, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        cursor += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

void SyncDirectoryOf(const std::string & path)
{
    const auto slash      = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd          = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void) ::fsync(fd);
    (void) ::close(fd);
}

} // namespace

bool WriteFileAtomically(const std::string & path, const void * data, size_t size, unsigned mode)
{
    const std::string tmpPath = path + ".tmp";
    const int fd              = CreateTemporary(tmpPath, mode);
    if (fd < 0)
        return false;

    bool ok = WriteAll(fd, data, size);
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (!ok || ::rename(tmpPath.c_str(), path.c_str()) != 0)
    {
        (void) ::unlink(tmpPath.c_str());
        return false;
    }
    SyncDirectoryOf(path);
    return true;
}

} // namespace fileutil
