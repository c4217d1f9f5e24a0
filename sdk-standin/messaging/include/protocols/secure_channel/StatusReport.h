// The secure channel's StatusReport message: general code, protocol (vendor
// in the upper 16 bits), protocol code, then optional protocol data.
#pragma once

#include <lib/core/CHIPError.h>

#include <cstdint>
#include <vector>

namespace chip {
namespace SecureChannel {

// Turns a status message into bytes and back, and judges from the decoded codes whether a session
// was established.
inline constexpr uint8_t kStatusReportOpcode = 0x40;

enum class GeneralStatusCode : uint16_t
{
    kSuccess = 0,
    kFailure = 1,
    kBusy    = 14,
};

enum class ProtocolStatusCode : uint16_t
{
    kSessionEstablishmentSuccess = 0x0000,
    kNoSharedTrustRoots          = 0x0001,
    kInvalidParameter            = 0x0002,
    kCloseSession                = 0x0003,
    kBusy                        = 0x0004,
};

struct StatusReport
{
    // These defaults already read as an established session, so check Decode's error before
    // trusting the report.
    GeneralStatusCode generalCode = GeneralStatusCode::kSuccess;
    uint32_t protocolId           = 0;
    // Held as a plain number, since ProtocolStatusCode values apply only under protocolId 0.
    uint16_t protocolCode         = 0;
    std::vector<uint8_t> protocolData;

    std::vector<uint8_t> Encode() const;
    static CHIP_ERROR Decode(const std::vector<uint8_t> & payload, StatusReport & report);
    // General success alone is not enough: codes 0, 0 and 0x0003 (close session) give false.
    bool IsSessionEstablished() const
    {
        return generalCode == GeneralStatusCode::kSuccess && protocolId == 0 &&
            protocolCode == static_cast<uint16_t>(ProtocolStatusCode::kSessionEstablishmentSuccess);
    }
};

} // namespace SecureChannel
} // namespace chip
