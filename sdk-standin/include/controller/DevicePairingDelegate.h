// What the commissioner reports about a pairing it runs. Every callback runs on
// the Matter thread; the defaults ignore the report.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>

#include <cstdint>

namespace chip {
namespace Controller {

class DevicePairingDelegate
{
public:
    enum Status : uint8_t
    {
        SecurePairingSuccess = 0,
        SecurePairingFailed,
    };

    virtual ~DevicePairingDelegate() = default;

    virtual void OnStatusUpdate(Status status) {}
    // PASE established (CHIP_NO_ERROR) or failed.
    virtual void OnPairingComplete(CHIP_ERROR error) {}
    virtual void OnPairingDeleted(CHIP_ERROR error) {}
    virtual void OnCommissioningComplete(NodeId deviceId, CHIP_ERROR error) {}
};

} // namespace Controller
} // namespace chip
