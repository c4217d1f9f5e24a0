// libFuzzer target for the key-value-store file: the input as the daemon's
// codec reads it (valid entries must survive a write and a read unchanged, and
// the fabric checks run on them) and as the SDK store loads it from disk (a
// file it accepts and then rewrites must load again with the same content).
#include "FuzzTempDir.h"
#include "core/matter/StorageCodec.h"

#include <controller/ExamplePersistentStorage.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void DaemonCodec(std::string_view text)
{
    using namespace matter::core;
    StorageEntries valid;
    for (const auto & [key, value] : ParseChipIni(text))
        if (IsValidStorageKey(key) && IsValidBase64(value))
            valid.emplace(key, value);
    if (ParseChipIni(SerializeChipIni(valid)) != valid)
        __builtin_trap();

    const StorageEntries kept = WithoutVolatileEntries(valid);
    (void) SingleFabricIndex(kept);
    FabricIdentity identity;
    std::string error;
    (void) DeriveFabricIdentity(kept, identity, error);
}

std::string ReadFile(const std::string & path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void SdkStore(const std::string & text)
{
    const std::string path = fuzzsupport::TempDir() + "/chip_tool_config.fuzz.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    PersistentStorage store;
    if (store.Init("fuzz", fuzzsupport::TempDir().c_str()) != CHIP_NO_ERROR)
        return;
    const uint8_t marker[] = { 0x00, 0xFF, '=', '\n' };
    if (store.SyncSetKeyValue("fuzz key=\\", marker, sizeof(marker)) != CHIP_NO_ERROR)
        return;
    const std::string written = ReadFile(path);

    PersistentStorage reloaded;
    uint8_t buffer[sizeof(marker)];
    uint16_t length = sizeof(buffer);
    if (reloaded.Init("fuzz", fuzzsupport::TempDir().c_str()) != CHIP_NO_ERROR ||
        reloaded.SyncGetKeyValue("fuzz key=\\", buffer, length) != CHIP_NO_ERROR || length != sizeof(marker) ||
        std::memcmp(buffer, marker, sizeof(marker)) != 0)
        __builtin_trap();
    // Rewriting what was loaded gives the same file.
    if (reloaded.SyncSetKeyValue("fuzz key=\\", marker, sizeof(marker)) != CHIP_NO_ERROR || ReadFile(path) != written)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    DaemonCodec(text);
    SdkStore(text);
    return 0;
}
