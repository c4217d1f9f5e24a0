// The Verhoeff check digit over decimal strings (dihedral group D5), which
// ends every Matter manual pairing code.
#pragma once

#include <cstddef>

namespace chip {

class Verhoeff10
{
public:
    static constexpr int Base = 10;

    Verhoeff10() = delete;

    // The check character of the digits in `str`; '\0' when one of them is not a decimal digit.
    static char ComputeCheckChar(const char * str);
    static char ComputeCheckChar(const char * str, size_t strLen);

    // Whether `checkChar` is the check character of `str`.
    static bool ValidateCheckChar(char checkChar, const char * str);
    static bool ValidateCheckChar(char checkChar, const char * str, size_t strLen);
    // Whether the last character of `str` is the check character of the ones before it;
    // false for an empty string.
    static bool ValidateCheckChar(const char * str);
    static bool ValidateCheckChar(const char * str, size_t strLen);

    // 0-9 for '0'-'9', -1 for anything else.
    static int CharToVal(char ch);
    // '0'-'9' for 0-9, '\0' for anything else.
    static char ValToChar(int val);
};

} // namespace chip
