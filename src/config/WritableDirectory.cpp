/*
 * Judges candidate folders in two separate ways. EnsurePrivateDirectories walks from the root
 * downwards, one path component at a time, so that each parent has been accepted before anything
 * below it is created. ProbeWritableDirectory creates the whole path at once and proves write
 * access with a short-lived file. No state is kept between calls; the outcome goes back through
 * the bool and the reference arguments.
 */
#include "config/WritableDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace fileutil {
namespace {

std::string ErrnoText(int err)
{
    return std::error_code(err, std::generic_category()).message();
}

bool CheckOrCreatePrivate(const std::string & path, std::string & reason)
{
    // Creating first and inspecting only on EEXIST leaves no gap between a check and the creation.
    // mkdir also fails with EEXIST on a link, which the code below then refuses.
    if (::mkdir(path.c_str(), 0700) == 0)
    {
        // The mask may be wider than 077 (tests, tools); the folder must not be.
        if (::chmod(path.c_str(), 0700) != 0)
        {
            reason = path + ": " + ErrnoText(errno);
            return false;
        }
        return true;
    }
    if (errno != EEXIST)
    {
        reason = path + ": " + ErrnoText(errno);
        return false;
    }
    struct stat st
    {};
    // lstat looks at the entry itself; stat would follow a link and the S_ISLNK test could not
    // catch it.
    if (::lstat(path.c_str(), &st) != 0)
    {
        reason = path + ": " + ErrnoText(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode))
    {
        reason = path + " is a symbolic link";
        return false;
    }
    if (!S_ISDIR(st.st_mode))
    {
        reason = path + " is not a directory";
        return false;
    }
    if (st.st_uid != ::geteuid())
    {
        reason = path + " is owned by uid " + std::to_string(st.st_uid) + ", not by this process's user";
        return false;
    }
    // Only the write bits count: an existing 0755 folder passes, a 0775 one is refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        reason = path + " is writable by group or others";
        return false;
    }
    return true;
}

} // namespace

bool IsUnder(const std::string & path, const std::string & root)
{
    if (root.empty() || path.compare(0, root.size(), root) != 0)
        return false;
    // The character after the prefix must be a slash, so with root "/tmp/a" the path "/tmp/ab" is
    // refused. A root written with a trailing slash therefore matches only itself or a path with a
    // second slash there.
    return path.size() == root.size() || path[root.size()] == '/';
}

bool EnsurePrivateDirectories(const std::string & root, const std::string & dir, std::string & reason)
{
    if (!IsUnder(dir, root))
    {
        reason = dir + " is not under " + root;
        return false;
    }
    std::string current = root;
    if (!CheckOrCreatePrivate(current, reason))
        return false;
    std::string_view rest = std::string_view(dir).substr(root.size());
    while (!rest.empty())
    {
        // `rest` starts with a slash on every round: IsUnder ensures it for the first, and the
        // substr below keeps the next slash. A doubled slash gives an empty piece, which is
        // skipped.
        rest.remove_prefix(1); // the '/'
        const size_t next            = rest.find('/');
        const std::string_view piece = rest.substr(0, next);
        rest                         = next == std::string_view::npos ? std::string_view() : rest.substr(next);
        if (piece.empty() || piece == ".")
            continue;
        // IsUnder compares text only and lets "root/../x" through, so climbing out is stopped
        // here.
        if (piece == "..")
        {
            reason = dir + " leaves " + root;
            return false;
        }
        current += "/";
        current += piece;
        if (!CheckOrCreatePrivate(current, reason))
            return false;
    }
    return true;
}

bool ProbeWritableDirectory(const std::string & dir, std::string & error)
{
    int ignored = 0;
    return ProbeWritableDirectory(dir, error, ignored);
}

bool ProbeWritableDirectory(const std::string & dir, std::string & error, int & failedErrno)
{
    error.clear();
    failedErrno = 0;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
    {
        error       = ec.message();
        failedErrno = ec.value();
        return false;
    }
    const std::string probe = dir + "/.write_test";
    const int fd            = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        failedErrno = errno;
        return false;
    }
    const bool written = ::write(fd, "test", 4) == 4;
    const int writeErr = written ? 0 : errno;
    const bool closed  = ::close(fd) == 0;
    const int closeErr = errno;
    // Runs even after a failed write or close, so that the probe file is not left behind. closeErr
    // is saved before it because unlink may overwrite errno.
    const bool removed = ::unlink(probe.c_str()) == 0;
    if (!written || !closed || !removed)
    {
        // The first failed step decides the code, in the order write, close, unlink; EIO stands in
        // when the write came up short with errno at 0.
        failedErrno = !written ? (writeErr != 0 ? writeErr : EIO) : !closed ? closeErr : errno;
        error       = ErrnoText(failedErrno);
        return false;
    }
    return true;
}

} // namespace fileutil
