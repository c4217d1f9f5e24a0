// The device layer's connectivity manager, as far as the daemon uses it: the
// UDP end-point manager that the mDNS server is started with.
#pragma once

#include <inet/UDPEndPoint.h>

namespace chip {
namespace DeviceLayer {

class ConnectivityManager
{
public:
    Inet::EndPointManager<Inet::UDPEndPoint> & UDPEndPointManager() { return mUDPEndPointManager; }

private:
    Inet::EndPointManager<Inet::UDPEndPoint> mUDPEndPointManager;
};

ConnectivityManager & ConnectivityMgr();

} // namespace DeviceLayer
} // namespace chip
