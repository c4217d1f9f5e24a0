#include "ICDLitRevisionGateWireParse.h"

#include <controller/CHIPDeviceCommissioner.h>

namespace tavru::test {
namespace {

// The commissioner's own parse, as its pairing runs it.
class GateCommissioner : public chip::Controller::DeviceCommissioner
{
public:
    using DeviceCommissioner::ParseCommissioningInfo;
};

} // namespace

CHIP_ERROR ParseIcdReports(const std::vector<chip::Transport::AttributeReportIB> & reports,
                           chip::Controller::ReadCommissioningInfo & info)
{
    GateCommissioner commissioner;
    return commissioner.ParseCommissioningInfo(reports, info);
}

} // namespace tavru::test
