// What a setup code asks discovery for: the commissionable node filter built
// from a setup code and printed with it in log lines.
#pragma once

#include <cstdint>

namespace matter::core {

struct CommissionableNodeFilter
{
    // The code carries only the 4-bit short discriminator (a manual pairing code).
    bool shortDiscriminator = false;
    // The 12-bit long discriminator, or the 4-bit short one.
    uint16_t discriminator = 0;
    // 0 when the code does not carry the id.
    uint16_t vendorId  = 0;
    uint16_t productId = 0;
};

} // namespace matter::core
