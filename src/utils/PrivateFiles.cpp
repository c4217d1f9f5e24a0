/*
 * Tightens the folder first, then walks its entries by descriptor; only the folder's own steps
 * decide the result.
 */
#include "utils/PrivateFiles.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileutil {

bool RestrictToOwner(const std::string & directory, std::string & error)
{
    const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
    {
        error = "open(" + directory + "): " + std::strerror(errno);
        return false;
    }
    if (fchmod(dirFd, 0700) != 0)
    {
        error = "fchmod(" + directory + "): " + std::strerror(errno);
        close(dirFd);
        return false;
    }

    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and dirFd stays usable for openat.
    const int listFd = dup(dirFd);
    DIR * listing    = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (listing == nullptr)
    {
        if (listFd >= 0)
            close(listFd);
        close(dirFd);
        return true;
    }
    while (const dirent * entry = readdir(listing))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // O_NONBLOCK keeps a FIFO that has no writer from blocking the open.
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st{};
        // The mask includes the setuid, setgid and sticky bits, so 04600 is also reset to 0600.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600)
            fchmod(fd, 0600);
        close(fd);
    }
    closedir(listing);
    close(dirFd);
    return true;
}

} // namespace fileutil
