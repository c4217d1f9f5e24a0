// Receives the commissionable nodes the commissioner's discovery finds
// (Matter thread).
#pragma once

namespace chip {
namespace Dnssd {
struct CommissionNodeData;
} // namespace Dnssd

namespace Controller {

class DeviceDiscoveryDelegate
{
public:
    virtual ~DeviceDiscoveryDelegate()                                   = default;
    virtual void OnDiscoveredDevice(const Dnssd::CommissionNodeData & nodeData) = 0;
};

} // namespace Controller
} // namespace chip
