// Rotation limits of one named logger.
#pragma once

#include <cstddef>

struct LogRotation
{
    size_t maxFileSizeBytes = 5 * 1024 * 1024;
    size_t maxBackupFiles   = 1;
};
