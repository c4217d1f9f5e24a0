// Result types of the fabric-credentials storage operations (export, import,
// initialisation) and of the fabric status, shared with the HTTP API.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace matter {
namespace core {

// The "Default" section of the key-value-store file: escaped key -> Base64
// value, iterated in ascending byte-wise key order.
using StorageEntries = std::map<std::string, std::string>;

// Who the controller is on its fabric. The all-zero value stands for "none".
struct FabricIdentity
{
    uint64_t fabricId           = 0;
    uint64_t compressedFabricId = 0;
    uint64_t nodeId             = 0;

    bool operator==(const FabricIdentity & other) const = default;
};

struct FabricStatus
{
    bool ready = false;
    FabricIdentity identity;
    bool storageReadable = false;
};

enum class StorageOutcome : int
{
    Ok             = 0,
    Accepted       = 1,
    AlreadyApplied = 2,
    NotReady       = 3,
    Busy           = 4,
    FabricExists   = 5,
    FabricMismatch = 6,
    InvalidEntries = 7,
    ReadFailed     = 8,
    WriteFailed    = 9,
};

struct StorageExport
{
    StorageOutcome outcome = StorageOutcome::ReadFailed;
    StorageEntries entries;
    FabricIdentity fabric;
    std::string sha256;
    std::string error;
};

struct StorageImportResult
{
    StorageOutcome outcome = StorageOutcome::WriteFailed;
    FabricIdentity fabric;
    std::string error;
    // The Matter event loop is stopped: the caller must end the process so
    // that it restarts on the new storage.
    bool mustExit = false;
};

} // namespace core
} // namespace matter
