// Restricts the Matter storage directory to the daemon's user: the directory
// to 0700 and each group- or other-accessible regular file in it to 0600,
// never following a link, never touching what another user owns, and leaving
// shared (sticky) directories alone. Reports what it did; never throws for a
// file-system outcome.
#pragma once

#include <string>
#include <vector>

namespace matter {
namespace core {

struct StorageRestriction
{
    enum class Directory : int
    {
        Restricted        = 0,
        AlreadyRestricted = 1,
        Missing           = 2,
        Symlink           = 3,
        NotOwned          = 4,
        Shared            = 5,
        Failed            = 6,
    };

    Directory directory = Directory::Failed;
    // Entry names (not paths), in directory order.
    std::vector<std::string> restrictedFiles;
    std::vector<std::string> failedFiles;
    std::string error;
};

StorageRestriction RestrictStorageDirectory(const std::string & path);
const char * DescribeDirectory(StorageRestriction::Directory directory);

} // namespace core
} // namespace matter
