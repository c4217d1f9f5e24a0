// Crash-safe replacement of the key-value-store file: the new content is
// flushed under a temporary name, the old file stays reachable as a
// hard-linked, time-stamped ".replaced-" copy (the newest few are kept), the
// new file is renamed into place and the directory is flushed. Every failure
// is reported as "<call>(<path>): <system error text>".
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace spdlog {
class logger;
}

namespace matter {
namespace core {

inline constexpr const char * kImportTempSuffix   = ".import-tmp";
inline constexpr const char * kReplacedCopySuffix = ".replaced-";
inline constexpr size_t kReplacedCopiesToKeep     = 3;
// The plain time-stamped name and the numbered ones "-1" to "-99".
inline constexpr int kReplacedCopyNameAttempts = 100;

// Writes `content` to a new file `path` (mode 0600), replacing a leftover of an
// earlier attempt, and flushes it. On failure the file is removed.
bool WriteStorageTempFile(const std::string & path, const std::string & content, std::string & error);

// Keeps a copy of `finalPath`, renames `tempPath` over it and flushes the
// directory. On a failure before the rename `tempPath` is removed and
// `finalPath` is left as it was.
bool CommitStorageTempFile(const std::string & tempPath, const std::string & finalPath, spdlog::logger & logger,
                           std::string & error, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Hard-links `finalPath` to "<finalPath>.replaced-<UTC %Y%m%dT%H%M%SZ>[-n]" and
// prunes the copies beyond kReplacedCopiesToKeep, oldest by time stamp and
// sequence number first. A missing `finalPath` keeps nothing and succeeds.
bool KeepReplacedStorageFile(const std::string & finalPath, spdlog::logger & logger, std::string & error,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// fsync of the directory that holds `filePath`.
bool SyncDirectory(const std::string & filePath, std::string & error);

} // namespace core
} // namespace matter
