// Setup codes in log lines: masking (all but the last kVisibleChars characters
// become '*') of a code, of every code the SDK prints in a line, and the one-line
// description of a code that the daemon's own lines use.
#pragma once

#include <cstddef>
#include <string>

namespace matter::core {

struct CommissionableNodeFilter;

inline constexpr size_t kVisibleChars = 4;

// Same length as `code`; a code of kVisibleChars characters or fewer is all '*'.
std::string MaskSetupCode(const std::string & code);

// Masks in place each code after "Manual pairing code: [" and "SetupQRCode: [", up
// to its closing ']' or, without one, to the end of the line.
void RedactSetupCodes(std::string & message);

// "QR code ...", "manual code ..." or "unrecognized code ..." with the masked code,
// followed, when `parsed` (the discovery filter built from the code; null when the
// code did not parse) is given, by its discriminator and any vendor and product id.
std::string DescribeSetupCode(const std::string & code, const CommissionableNodeFilter * parsed);

// The one form in which the daemon logs a setup code: DescribeSetupCode with the
// discovery filter that BuildDiscoveryFilter takes from the code, if it parses.
std::string DescribeSetupCodeForLog(const std::string & code);

} // namespace matter::core
