/*
 * Computes and checks Verhoeff check digits for decimal strings. Each digit is permuted according
 * to its position and multiplied into a running value, whose inverse is the check digit.
 * Validation recomputes that digit and compares.
 */
#include <lib/support/verhoeff/Verhoeff.h>

#include <cstdint>
#include <cstring>

namespace chip {
namespace {

// Multiplication in D5, the permutation applied per position, and the inverses.
constexpr uint8_t kMultiply[10][10] = {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 1, 2, 3, 4, 0, 6, 7, 8, 9, 5 }, { 2, 3, 4, 0, 1, 7, 8, 9, 5, 6 },
    { 3, 4, 0, 1, 2, 8, 9, 5, 6, 7 }, { 4, 0, 1, 2, 3, 9, 5, 6, 7, 8 }, { 5, 9, 8, 7, 6, 0, 4, 3, 2, 1 },
    { 6, 5, 9, 8, 7, 1, 0, 4, 3, 2 }, { 7, 6, 5, 9, 8, 2, 1, 0, 4, 3 }, { 8, 7, 6, 5, 9, 3, 2, 1, 0, 4 },
    { 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 },
};
constexpr uint8_t kPermute[8][10] = {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 1, 5, 7, 6, 2, 8, 3, 0, 9, 4 }, { 5, 8, 0, 3, 7, 9, 6, 1, 4, 2 },
    { 8, 9, 1, 6, 0, 4, 3, 5, 2, 7 }, { 9, 4, 5, 3, 1, 2, 6, 8, 7, 0 }, { 4, 2, 8, 6, 5, 7, 3, 9, 0, 1 },
    { 2, 7, 9, 3, 8, 0, 6, 4, 1, 5 }, { 7, 0, 4, 6, 9, 1, 3, 2, 5, 8 },
};
constexpr uint8_t kInverse[10] = { 0, 4, 3, 2, 1, 5, 6, 7, 8, 9 };

} // namespace

char Verhoeff10::ComputeCheckChar(const char * str)
{
    return ComputeCheckChar(str, std::strlen(str));
}

char Verhoeff10::ComputeCheckChar(const char * str, size_t strLen)
{
    // The digits are taken from the right; the check digit itself would sit at position 0.
    uint8_t c = 0;
    // For "236" the digits 6, 3 and 2 permute to 3, 3 and 1, so c goes 3, 1, 2, and the inverse of
    // 2 gives '3'. The table has eight rows, hence the modulo.
    for (size_t i = 0; i < strLen; ++i)
    {
        const int val = CharToVal(str[strLen - 1 - i]);
        if (val < 0)
            return '\0';
        c = kMultiply[c][kPermute[(i + 1) % 8][val]];
    }
    return ValToChar(kInverse[c]);
}

bool Verhoeff10::ValidateCheckChar(char checkChar, const char * str)
{
    return ValidateCheckChar(checkChar, str, std::strlen(str));
}

bool Verhoeff10::ValidateCheckChar(char checkChar, const char * str, size_t strLen)
{
    // Must come first: a bad string makes ComputeCheckChar() return '\0', which would equal a '\0'
    // passed as check character.
    if (CharToVal(checkChar) < 0)
        return false;
    return ComputeCheckChar(str, strLen) == checkChar;
}

bool Verhoeff10::ValidateCheckChar(const char * str)
{
    return ValidateCheckChar(str, std::strlen(str));
}

bool Verhoeff10::ValidateCheckChar(const char * str, size_t strLen)
{
    // An empty string has no check digit, and strLen - 1 would wrap around.
    if (strLen == 0)
        return false;
    return ValidateCheckChar(str[strLen - 1], str, strLen - 1);
}

int Verhoeff10::CharToVal(char ch)
{
    return (ch >= '0' && ch <= '9') ? ch - '0' : -1;
}

char Verhoeff10::ValToChar(int val)
{
    return (val >= 0 && val < Base) ? static_cast<char>('0' + val) : '\0';
}

} // namespace chip
