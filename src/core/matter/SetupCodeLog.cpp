/*
 * Hides setup codes before they reach a log. MaskSetupCode serves both uses: RedactSetupCodes
 * applies it to the bracketed codes inside a finished SDK line, and DescribeSetupCode builds a new
 * text around it. DescribeSetupCodeForLog first runs the discovery parser, whose success decides
 * whether the kind and the ids can be named.
 */
#include "core/matter/SetupCodeLog.h"

#include "core/matter/CommissionableDiscoveryTracker.h"

#include <setup_payload/SetupPayload.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace matter::core {
namespace {

// The forms in which the SDK prints setup payloads, in the order they are masked.
constexpr std::array<std::string_view, 2> kMaskedPrefixes = { "Manual pairing code: [", "SetupQRCode: [" };

bool IsAllDigits(const std::string & text)
{
    // all_of is true for an empty range, hence the separate test for empty text.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string MaskSetupCode(const std::string & code)
{
    if (code.size() <= kVisibleChars)
        return std::string(code.size(), '*');
    // "34970112332" has 11 characters, so 7 stars precede "2332".
    return std::string(code.size() - kVisibleChars, '*') + code.substr(code.size() - kVisibleChars);
}

void RedactSetupCodes(std::string & message)
{
    for (std::string_view prefix : kMaskedPrefixes)
    {
        size_t searchFrom = 0;
        while (true)
        {
            const size_t found = message.find(prefix, searchFrom);
            if (found == std::string::npos)
                break;
            const size_t start = found + prefix.size();
            size_t end         = message.find(']', start);
            if (end == std::string::npos)
                end = message.size();
            message.replace(start, end - start, MaskSetupCode(message.substr(start, end - start)));
            // The masked code is as long as the original, so `end` still marks the same place. At
            // the end of the line the next find returns npos and the loop stops.
            searchFrom = end;
        }
    }
}

std::string DescribeSetupCode(const std::string & code, const CommissionableNodeFilter * parsed)
{
    std::string_view kind = "unrecognized code";
    if (parsed != nullptr)
    {
        // rfind at position 0 is a starts-with test. A parsed code of neither form keeps
        // "unrecognized code" but still gets its discriminator below.
        if (code.rfind(chip::kQRCodePrefix, 0) == 0)
            kind = "QR code";
        else if (IsAllDigits(code))
            kind = "manual code";
    }

    std::string text = fmt::format("{} {}", kind, MaskSetupCode(code));
    if (parsed != nullptr)
    {
        text += fmt::format("{}{}", parsed->shortDiscriminator ? ", short discriminator " : ", discriminator ",
                            parsed->discriminator);
        if (parsed->vendorId != 0)
            text += fmt::format(", VID 0x{:04X}", parsed->vendorId);
        if (parsed->productId != 0)
            text += fmt::format(", PID 0x{:04X}", parsed->productId);
    }
    return text;
}

std::string DescribeSetupCodeForLog(const std::string & code)
{
    CommissionableNodeFilter filter;
    const bool parsed = BuildDiscoveryFilter(code, filter);
    return DescribeSetupCode(code, parsed ? &filter : nullptr);
}

} // namespace matter::core
