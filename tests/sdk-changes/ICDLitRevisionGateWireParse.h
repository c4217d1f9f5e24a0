// The commissioner's parse of the ReadCommissioningInfo stage's ICD reports,
// kept out of the wire test's unit: the controller's headers and the network
// transport's cannot share one.
#pragma once

#include <transport/CommissioningTransport.h>

#include <vector>

namespace tavru::test {

CHIP_ERROR ParseIcdReports(const std::vector<chip::Transport::AttributeReportIB> & reports,
                           chip::Controller::ReadCommissioningInfo & info);

} // namespace tavru::test
