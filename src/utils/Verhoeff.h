// Verhoeff check digits over decimal digit strings (the check digit Matter
// manual pairing codes end with), through the Matter SDK's Verhoeff10.
#pragma once

#include <string>

namespace utils {

class Verhoeff
{
public:
    // The check character of the whole string; '\0' for an empty string.
    static char Generate(const std::string & digits);

    // Whether the last character is the check character of the ones before it; false for an empty string.
    static bool Verify(const std::string & digits);
};

} // namespace utils
