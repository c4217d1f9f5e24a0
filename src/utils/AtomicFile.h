// Crash-safe replacement of a file: the data goes to "<path>.tmp", is flushed,
// renamed over `path`, and the directory is flushed. On failure `path` keeps its
// previous content. Logs nothing; callers log.
#pragma once

#include <cstddef>

#include <string>

namespace fileutil {

// `mode` applies under the process's file-creation mask. A symbolic link, a
// directory or a file with further hard links at the temporary name makes the
// write fail; a leftover temporary file is replaced.
bool WriteFileAtomically(const std::string & path, const void * data, size_t size, unsigned mode);

} // namespace fileutil
