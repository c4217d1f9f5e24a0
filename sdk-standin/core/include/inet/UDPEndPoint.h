// The UDP end-point manager handed to the mDNS server. The stand-in's mDNS
// server opens its own sockets; the manager only has to exist, as the SDK's
// API passes it through.
#pragma once

namespace chip {
namespace Inet {

class UDPEndPoint;

template <typename EndPointType>
class EndPointManager
{
public:
    EndPointManager()                                    = default;
    EndPointManager(const EndPointManager &)             = delete;
    EndPointManager & operator=(const EndPointManager &) = delete;
};

} // namespace Inet
} // namespace chip
