// A device the controller talks to; CommissioneeDeviceProxy is the one being
// commissioned, reached over its PASE session.
#pragma once

#include <lib/core/DataModelTypes.h>

namespace chip {

class DeviceProxy
{
public:
    virtual ~DeviceProxy() = default;
    virtual NodeId GetDeviceId() const = 0;
};

class CommissioneeDeviceProxy : public DeviceProxy
{
public:
    explicit CommissioneeDeviceProxy(NodeId deviceId) : mDeviceId(deviceId) {}
    NodeId GetDeviceId() const override { return mDeviceId; }

private:
    NodeId mDeviceId;
};

} // namespace chip
