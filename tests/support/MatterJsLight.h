// The matter.js on/off light of tests/matterjs, started in a network
// namespace for the wire tests and killed (with its process group) when
// destroyed. Its output goes to a log file beside its storage.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace tavru::test {

class TestNamespace;

// True when Node.js 20 or later and the pinned matter.js packages are installed.
bool MatterJsInstalled();

// Puts `device` beside `controller` on a bridge in the controller's namespace:
// 10.<subnet>.0.1 / fd00:<subnet>::1 on the bridge, .2 / ::2 on the device's
// link. False, with the failing command in `error`, when a step fails.
bool LinkDeviceThroughBridge(TestNamespace & controller, TestNamespace & device, int subnet, std::string & error);

class MatterJsLight
{
public:
    // An empty `kind` runs the plain light; any other runs that kind of
    // tests/matterjs/devices/device.mjs (e.g. "icd-lit").
    MatterJsLight(const std::string & netns, const std::filesystem::path & storage, uint32_t passcode, uint16_t discriminator,
                  uint16_t port = 5540, const std::string & kind = "");
    ~MatterJsLight();
    MatterJsLight(const MatterJsLight &)             = delete;
    MatterJsLight & operator=(const MatterJsLight &) = delete;

    // Waits for the line that gives its pairing codes; false if it ended or the time ran out.
    bool WaitReady(std::chrono::seconds timeout);
    const std::filesystem::path & LogPath() const { return log_; }

    std::string manual, qr;

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

} // namespace tavru::test
