/*
 * Builds file names from certificate text by filtering it byte by byte: "CN=PAA 1,C=US" becomes
 * "CN_PAA_1_C_US".
 */
#include "attestation/DCLFileName.h"

namespace attestation {

std::string SanitizeForFileName(const std::string & value)
{
    std::string result;
    result.reserve(value.size());
    for (char c : value)
    {
        if (c == ' ' || c == ',' || c == '=')
            c = '_';
        // Fixed ASCII ranges do not depend on the locale; a key id "97:E4" loses its colon and
        // becomes "97E4".
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (keep)
            result.push_back(c);
    }
    return result;
}

std::string MirroredCertificateName(const std::string & subject, const std::string & subjectKeyId)
{
    return "dcld_mirror_" + SanitizeForFileName(subject) + "_" + SanitizeForFileName(subjectKeyId);
}

} // namespace attestation
