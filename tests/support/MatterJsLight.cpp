/*
 * Runs a Node.js light as a child process in a network namespace and learns its pairing codes from
 * its log. The constructor forks, sends the child's output to the log file and executes `ip netns
 * exec`; WaitReady then polls that file and the child's state until a ready line appears. `pid_`
 * ties them together: it is positive while there is a child to signal and reap, and -1 once
 * WaitReady has seen it exit. The bridge between the two namespaces is built separately and has to
 * exist before the light can be reached.
 */
#include "support/MatterJsLight.h"

#include "support/NetnsTestHelper.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavru::test {
namespace {

const std::filesystem::path kPeerDir = std::filesystem::path(TAVRU_SOURCE_DIR) / "tests" / "matterjs";

// A plain text search, not a JSON parse: it takes what lies between the quote after the key and
// the next quote. With key `qr`, the line {"ready":true,"qr":"MT:X"} gives MT:X; an absent key
// gives an empty string.
std::string Field(const std::string & line, const std::string & key)
{
    const std::string marker = "\"" + key + "\":\"";
    const size_t at          = line.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t from = at + marker.size();
    return line.substr(from, line.find('"', from) - from);
}

} // namespace

bool MatterJsInstalled()
{
    // matter.js runs on Node.js 20 or later.
    return std::filesystem::exists(kPeerDir / "node_modules" / "@matter" / "main" / "package.json") &&
        std::system("node -e 'process.exit(Number(process.versions.node.split(\".\")[0]) >= 20 ? 0 : 1)' >/dev/null 2>&1") == 0;
}

MatterJsLight::MatterJsLight(const std::string & netns, const std::filesystem::path & storage, uint32_t passcode,
                             uint16_t discriminator, uint16_t port, const std::string & kind) :
    log_(storage / "light.log")
{
    std::error_code ignored;
    std::filesystem::create_directories(storage, ignored);
    const std::string script = (kind.empty() ? kPeerDir / "light.mjs" : kPeerDir / "devices" / "device.mjs").string();
    const std::string pin = std::to_string(passcode), disc = std::to_string(discriminator), udp = std::to_string(port);
    pid_ = fork();
    if (pid_ == 0)
    {
        // The child leads its own process group, so the destructor's kill of -pid_ also reaches
        // processes it started.
        setpgid(0, 0);
        // A file, not a pipe: a pipe nobody drains would fill and stall the light.
        const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            // The duplicates do not inherit O_CLOEXEC, so output stays open across the exec while
            // `fd` itself closes.
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        if (kind.empty())
            execlp("ip", "ip", "netns", "exec", netns.c_str(), "node", script.c_str(), storage.c_str(), pin.c_str(), disc.c_str(),
                   udp.c_str(), static_cast<char *>(nullptr));
        else
        {
            // The device kinds take requests on stdin; they get none.
            const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (null >= 0)
                dup2(null, STDIN_FILENO);
            execlp("ip", "ip", "netns", "exec", netns.c_str(), "node", script.c_str(), kind.c_str(), storage.c_str(), pin.c_str(),
                   disc.c_str(), udp.c_str(), static_cast<char *>(nullptr));
        }
        // Reached only when execlp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and WaitReady sees the child end.
        _exit(127);
    }
}

MatterJsLight::~MatterJsLight()
{
    if (pid_ > 0)
    {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool MatterJsLight::WaitReady(std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && pid_ > 0)
    {
        // A fresh stream reads the log from its start on each pass, so lines written since the
        // last pass are found.
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("{\"ready\":true", 0) == 0 || line.rfind("{\"event\":\"ready\"", 0) == 0)
            {
                manual = Field(line, "manual");
                qr     = Field(line, "qr");
                return !manual.empty() && !qr.empty();
            }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        {
            // waitpid has reaped the child, so its number may be reused; -1 stops the destructor
            // from signalling it.
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

bool LinkDeviceThroughBridge(TestNamespace & controller, TestNamespace & device, int subnet, std::string & error)
{
    const std::string v4 = "10." + std::to_string(subnet) + ".0.";
    const std::string v6 = "fd00:" + std::to_string(subnet) + "::";
    // The veth pair is made with vB already inside the device's namespace, so this block must
    // succeed before the device can configure vB. Turning multicast snooping off makes the bridge
    // flood multicast to its ports, and nodad makes the IPv6 addresses usable without waiting for
    // duplicate address detection.
    if (!controller.IpAll({
            "link set lo up",
            "link add br0 type bridge mcast_snooping 0",
            "link set br0 up",
            "addr add " + v4 + "1/24 dev br0",
            "addr add " + v6 + "1/64 dev br0 nodad",
            "link add vA type veth peer name vB netns " + device.name(),
            "link set vA master br0",
            "link set vA up",
        }))
    {
        error = controller.error();
        return false;
    }
    if (!device.IpAll({ "link set lo up", "link set vB up", "addr add " + v4 + "2/24 dev vB", "addr add " + v6 + "2/64 dev vB nodad" }))
    {
        error = device.error();
        return false;
    }
    return true;
}

} // namespace tavru::test
