/*
 * Converts a status report to and from its wire form: an 8-byte little-endian header (general code
 * 2 bytes, protocol id 4, protocol code 2) followed by free-form protocol data. Encode and Decode
 * must keep the same layout.
 */
#include <protocols/secure_channel/StatusReport.h>

namespace chip {
namespace SecureChannel {

std::vector<uint8_t> StatusReport::Encode() const
{
    const uint16_t general = static_cast<uint16_t>(generalCode);
    std::vector<uint8_t> out;
    out.reserve(8 + protocolData.size());
    for (uint8_t byte : { static_cast<uint8_t>(general), static_cast<uint8_t>(general >> 8), static_cast<uint8_t>(protocolId),
                          static_cast<uint8_t>(protocolId >> 8), static_cast<uint8_t>(protocolId >> 16),
                          static_cast<uint8_t>(protocolId >> 24), static_cast<uint8_t>(protocolCode),
                          static_cast<uint8_t>(protocolCode >> 8) })
        out.push_back(byte);
    out.insert(out.end(), protocolData.begin(), protocolData.end());
    return out;
}

CHIP_ERROR StatusReport::Decode(const std::vector<uint8_t> & p, StatusReport & report)
{
    // Eight bytes is a report with empty protocol data; anything shorter is refused before report
    // is touched.
    VerifyOrReturnError(p.size() >= 8, CHIP_ERROR_INVALID_MESSAGE_TYPE);
    report.generalCode  = static_cast<GeneralStatusCode>(p[0] | (p[1] << 8));
    report.protocolId   = static_cast<uint32_t>(p[2]) | (static_cast<uint32_t>(p[3]) << 8) | (static_cast<uint32_t>(p[4]) << 16) |
        (static_cast<uint32_t>(p[5]) << 24);
    // Low byte first: bytes 02 01 give 0x0102.
    report.protocolCode = static_cast<uint16_t>(p[6] | (p[7] << 8));
    report.protocolData.assign(p.begin() + 8, p.end());
    return CHIP_NO_ERROR;
}

} // namespace SecureChannel
} // namespace chip
