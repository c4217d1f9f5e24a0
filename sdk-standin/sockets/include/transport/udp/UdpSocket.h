// One dual-stack UDP socket for Matter messages (IPv6, with IPv4 peers as
// mapped addresses), watched on the Matter event loop. Received datagrams go
// to the handler with their source; everything runs on the Matter thread.
#pragma once

#include <inet/IPAddress.h>
#include <inet/IPPacketInfo.h>
#include <inet/InetInterface.h>
#include <lib/core/CHIPError.h>
#include <system/SystemLayer.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace chip {
namespace Transport {

class UdpSocket
{
public:
    using Handler = std::function<void(const uint8_t * data, size_t length, const Inet::IPPacketInfo & info)>;

    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(const UdpSocket &)             = delete;
    UdpSocket & operator=(const UdpSocket &) = delete;

    // Binds every address on `port` (0: the kernel chooses).
    CHIP_ERROR Open(uint16_t port, Handler handler);
    // Takes over `fd`, an IPv6 UDP socket already bound (both families: IPv6
    // only is turned off), and watches it; the descriptor is closed on failure too.
    CHIP_ERROR Adopt(int fd, Handler handler);
    void Close();
    bool IsOpen() const { return mFd >= 0; }
    uint16_t BoundPort() const;

    // `interface` scopes a link-local IPv6 destination.
    CHIP_ERROR SendTo(const Inet::IPAddress & address, uint16_t port, Inet::InterfaceId interface, const uint8_t * data,
                      size_t length);

private:
    CHIP_ERROR Watch(Handler handler);
    static void OnReadable(System::SocketEvents events, intptr_t data);
    void ReadAll();

    int mFd = -1;
    System::SocketWatchToken mToken = 0;
    Handler mHandler;
};

} // namespace Transport
} // namespace chip
