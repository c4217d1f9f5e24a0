/*
 * Hands out one process-wide manager, built on the first call.
 */
#include <platform/ConnectivityManager.h>

namespace chip {
namespace DeviceLayer {

ConnectivityManager & ConnectivityMgr()
{
    static ConnectivityManager manager;
    return manager;
}

} // namespace DeviceLayer
} // namespace chip
