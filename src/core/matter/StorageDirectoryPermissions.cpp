/*
 * Narrows the mode of a directory and of the files in it through open descriptors, so that a
 * change applies to the object that was examined. RestrictStorageDirectory opens the directory
 * once, settles its state, and only when it is or becomes 0700 lets RestrictFiles walk it. That
 * walk filters entries with NeedsRestriction and gives each hit to RestrictFile, whose result
 * decides which of the two name lists grows.
 */
#include "core/matter/StorageDirectoryPermissions.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace matter {
namespace core {

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode      = 0600;

bool NeedsRestriction(int dirFd, const char * name, struct stat & st)
{
    // 077 covers the group and other bits: 0644 leaves 044 and counts, 0700 leaves 0 and does not.
    // A file that has vanished fails the fstatat and needs nothing.
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0;
}

// Whether the entry needs nothing more afterwards; the descriptor checks make
// a file swapped for another between the look and the change fail instead.
bool RestrictFile(int dirFd, const char * name)
{
    struct stat before;
    if (!NeedsRestriction(dirFd, name, before))
        return true;
    if (before.st_uid != geteuid())
        return false;
    // O_NONBLOCK keeps the open from hanging should the name now be a FIFO; O_NOFOLLOW refuses a
    // link.
    const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    const bool ok = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == before.st_dev &&
        opened.st_ino == before.st_ino && fchmod(fd, kFileMode) == 0;
    close(fd);
    return ok;
}

void RestrictFiles(int dirFd, StorageRestriction & result)
{
    // closedir closes the descriptor behind the stream, so the stream gets a duplicate and dirFd
    // stays usable for the caller.
    const int listFd = dup(dirFd);
    if (listFd < 0)
    {
        result.error = std::string("could not list the directory: ") + std::strerror(errno);
        return;
    }
    DIR * dir = fdopendir(listFd);
    if (dir == nullptr)
    {
        result.error = std::string("could not list the directory: ") + std::strerror(errno);
        // fdopendir takes the descriptor over only on success, so it is closed here, after errno
        // has been read.
        close(listFd);
        return;
    }
    // The duplicate shares its read position with dirFd, so the listing is put back to the start.
    rewinddir(dir);
    while (const dirent * entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (!NeedsRestriction(dirFd, name.c_str(), st))
            continue;
        (RestrictFile(dirFd, name.c_str()) ? result.restrictedFiles : result.failedFiles).push_back(name);
    }
    closedir(dir);
}

} // namespace

StorageRestriction RestrictStorageDirectory(const std::string & path)
{
    using Directory = StorageRestriction::Directory;
    StorageRestriction result;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        const int err = errno;
        // With O_DIRECTORY and O_NOFOLLOW together, a symlink can be reported as ENOTDIR or as
        // ELOOP.
        if (err == ENOENT)
            result.directory = Directory::Missing;
        else if (err == ENOTDIR || err == ELOOP)
            result.directory = Directory::Symlink;
        else
            result.error = std::strerror(err);
        return result;
    }
    struct stat st;
    // The sticky bit is tested before ownership, so a directory like /tmp is Shared whoever owns
    // it. The mode is compared under 07777, so 02700 does not count as restricted and goes on to
    // fchmod.
    if (fstat(fd, &st) != 0)
        result.error = std::strerror(errno);
    else if ((st.st_mode & S_ISVTX) != 0)
        result.directory = Directory::Shared;
    else if (st.st_uid != geteuid())
        result.directory = Directory::NotOwned;
    else if ((st.st_mode & 07777) == kDirectoryMode)
        result.directory = Directory::AlreadyRestricted;
    else if (fchmod(fd, kDirectoryMode) == 0)
        result.directory = Directory::Restricted;
    else
        result.error = std::strerror(errno);

    if (result.directory == Directory::Restricted || result.directory == Directory::AlreadyRestricted)
        RestrictFiles(fd, result);
    close(fd);
    return result;
}

const char * DescribeDirectory(StorageRestriction::Directory directory)
{
    switch (directory)
    {
    case StorageRestriction::Directory::Restricted:
        return "restricted to 0700";
    case StorageRestriction::Directory::AlreadyRestricted:
        return "already 0700";
    case StorageRestriction::Directory::Missing:
        return "does not exist";
    case StorageRestriction::Directory::Symlink:
        return "is a symlink, left alone";
    case StorageRestriction::Directory::NotOwned:
        return "is not owned by this user, left alone";
    case StorageRestriction::Directory::Shared:
        return "is a shared directory, left alone";
    default:
        return "could not be restricted";
    }
}

} // namespace core
} // namespace matter
