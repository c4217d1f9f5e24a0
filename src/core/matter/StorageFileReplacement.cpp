/*
 * Replaces a file so that a crash leaves either the old or the new content under its name. The
 * caller first writes and flushes the new content under a temporary name, then commits: the old
 * file gets a second, time-stamped hard link, surplus links are pruned, the temporary file is
 * renamed over the final name and the directory is flushed. Nothing is shared between calls but
 * the file system, so the order of these steps carries the guarantee.
 */
#include "core/matter/StorageFileReplacement.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace matter {
namespace core {

namespace {

namespace fs = std::filesystem;

std::string SystemError(const std::string & call, const std::string & path, int err)
{
    return call + "(" + path + "): " + std::strerror(err);
}

std::string UtcStamp(std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%M%SZ", &utc);
    return stamp;
}

// Time stamp and sequence number of a kept copy, from the part of its name
// after ".replaced-"; names this code never writes give nothing.
struct CopyOrder
{
    // The members are compared in this order. The stamp has a fixed width with the largest unit
    // first, so comparing text compares time; the sequence is a number, so "-2" sorts before
    // "-10", which it would not as text.
    std::string stamp;
    int sequence = 0;
    auto operator<=>(const CopyOrder &) const = default;
};

std::optional<CopyOrder> ParseCopySuffix(std::string_view suffix)
{
    constexpr size_t kStampLength = 16; // 20250314T092705Z
    if (suffix.size() < kStampLength)
        return std::nullopt;
    const std::string_view stamp = suffix.substr(0, kStampLength);
    for (size_t i = 0; i < kStampLength; ++i)
    {
        const char c      = stamp[i];
        const bool wanted = (i == 8) ? c == 'T' : (i == 15) ? c == 'Z' : (c >= '0' && c <= '9');
        if (!wanted)
            return std::nullopt;
    }
    CopyOrder order{ std::string(stamp), 0 };
    std::string_view rest = suffix.substr(kStampLength);
    if (rest.empty())
        return order;
    // Accepts "-1" to "-99". A leading zero is refused, so "-0" and "-05" are not taken for kept
    // copies and are never pruned.
    if (rest.front() != '-' || rest.size() < 2 || rest.size() > 3 || rest[1] == '0')
        return std::nullopt;
    for (char c : rest.substr(1))
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For "-12" the sequence goes 0, 1, 12.
        order.sequence = order.sequence * 10 + (c - '0');
    }
    return order;
}

void PruneReplacedCopies(const std::string & finalPath)
{
    const fs::path final(finalPath);
    const std::string prefix = final.filename().string() + kReplacedCopySuffix;

    std::vector<std::pair<CopyOrder, fs::path>> copies;
    std::error_code ec;
    // A bare file name has an empty parent path, which stands for the current directory. Errors go
    // to ec and end the scan; the copies found so far are still pruned.
    for (fs::directory_iterator it(final.parent_path().empty() ? fs::path(".") : final.parent_path(), ec), end;
         !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        if (auto order = ParseCopySuffix(std::string_view(name).substr(prefix.size())))
            copies.emplace_back(std::move(*order), it->path());
    }
    std::sort(copies.begin(), copies.end());
    // Sorted oldest first, so the front goes: with 5 copies and 3 to keep, indexes 0 and 1 are
    // removed. Adding on the left avoids the unsigned wrap-around that size minus 3 would give for
    // fewer than 3 copies.
    for (size_t i = 0; i + kReplacedCopiesToKeep < copies.size(); ++i)
        unlink(copies[i].second.c_str()); // a copy that cannot be removed is left behind
}

} // namespace

bool WriteStorageTempFile(const std::string & path, const std::string & content, std::string & error)
{
    unlink(path.c_str()); // a leftover of an earlier attempt

    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        error = SystemError("open", path, errno);
        return false;
    }
    // Callers build the text before this runs, so errno is read before close and unlink can change
    // it.
    const auto fail = [&](const std::string & text) {
        error = text;
        close(fd);
        unlink(path.c_str());
        return false;
    };

    size_t written = 0;
    while (written < content.size())
    {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(SystemError("write", path, errno));
        if (n == 0)
            return fail("write(" + path + "): no bytes written");
        written += static_cast<size_t>(n);
    }
    // The data must be on disk before the later rename; otherwise a crash could leave the final
    // name pointing at incomplete content.
    if (fsync(fd) != 0)
        return fail(SystemError("fsync", path, errno));
    close(fd);
    return true;
}

bool KeepReplacedStorageFile(const std::string & finalPath, spdlog::logger & logger, std::string & error,
                             std::chrono::system_clock::time_point now)
{
    const std::string stamped = finalPath + kReplacedCopySuffix + UtcStamp(now);
    std::string candidate     = stamped;
    // Stamps have a resolution of one second, so two replacements within a second want the same
    // name. link fails with EEXIST rather than overwriting, and the loop moves on to "-1", "-2"
    // and so on.
    for (int attempt = 0;; ++attempt)
    {
        if (link(finalPath.c_str(), candidate.c_str()) == 0)
        {
            logger.info("MatterCommissioner: previous credentials file kept as {}", candidate);
            break;
        }
        const int err = errno;
        // ENOENT from link alone does not tell which path is at fault, so the source is checked on
        // its own. errno here is the one set by access; the one from link is already in err.
        if (err == ENOENT && access(finalPath.c_str(), F_OK) != 0 && errno == ENOENT)
            return true; // nothing to keep
        // Attempt 0 is the plain name and attempt 99 is "-99", after which the EEXIST is reported.
        if (err != EEXIST || attempt + 1 >= kReplacedCopyNameAttempts)
        {
            error = SystemError("link", candidate, err);
            return false;
        }
        candidate = stamped + "-" + std::to_string(attempt + 1);
    }
    PruneReplacedCopies(finalPath);
    return true;
}

bool SyncDirectory(const std::string & filePath, std::string & error)
{
    fs::path directory = fs::path(filePath).parent_path();
    if (directory.empty())
        directory = ".";
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        error = SystemError("open", directory.string(), errno);
        return false;
    }
    const int rc  = fsync(fd);
    // Read before close can change it; it has a meaning only when rc is not 0.
    const int err = errno;
    close(fd);
    if (rc != 0)
    {
        error = SystemError("fsync", directory.string(), err);
        return false;
    }
    return true;
}

bool CommitStorageTempFile(const std::string & tempPath, const std::string & finalPath, spdlog::logger & logger,
                           std::string & error, std::chrono::system_clock::time_point now)
{
    // The old content needs its second name before the rename, which takes the final name away
    // from it.
    if (!KeepReplacedStorageFile(finalPath, logger, error, now))
    {
        unlink(tempPath.c_str());
        return false;
    }
    if (rename(tempPath.c_str(), finalPath.c_str()) != 0)
    {
        error = SystemError("rename", tempPath, errno);
        unlink(tempPath.c_str());
        return false;
    }
    // The rename has already happened here, so a false result means that the new file is in place
    // but its directory entry may not survive a power loss.
    return SyncDirectory(finalPath, error);
}

} // namespace core
} // namespace matter
