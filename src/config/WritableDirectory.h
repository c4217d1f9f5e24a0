// File-system checks behind the configuration's directory choices: the write
// probe every candidate folder gets, and the private-folder check for folders
// under a shared, guessable location such as /tmp.
#pragma once

#include <string>

namespace fileutil {

// Creates `dir` with its missing parents and proves that a file can be written
// there: the probe ".write_test" is opened without following links, written
// and removed. False when not; `error` then holds the file-system error's text,
// or stays empty when only the probe could not be opened.
bool ProbeWritableDirectory(const std::string & dir, std::string & error);
// The same, also giving the errno of the failed step (0 when it passed).
bool ProbeWritableDirectory(const std::string & dir, std::string & error, int & failedErrno);

// Makes every folder from `root` down to `dir` (which must be `root` or lie
// under it) a private folder of this process's user: a missing one is created
// with mode 0700; an existing one is accepted only when it is a real directory
// (not a link), owned by the effective uid and not writable by group or others.
// False with the reason when some folder is not acceptable.
bool EnsurePrivateDirectories(const std::string & root, const std::string & dir, std::string & reason);

// True when `path` is `root` or lies under it, compared as text.
bool IsUnder(const std::string & path, const std::string & root);

} // namespace fileutil
