/*
 * Both calls answer empty input themselves and pass everything else to Verhoeff10.
 */
#include "utils/Verhoeff.h"

#include <lib/support/verhoeff/Verhoeff.h>

namespace utils {

char Verhoeff::Generate(const std::string & digits)
{
    if (digits.empty())
        return '\0';
    return chip::Verhoeff10::ComputeCheckChar(digits.data(), digits.size());
}

bool Verhoeff::Verify(const std::string & digits)
{
    // An empty string has no last character to check.
    if (digits.empty())
        return false;
    return chip::Verhoeff10::ValidateCheckChar(digits.data(), digits.size());
}

} // namespace utils
