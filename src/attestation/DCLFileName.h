// File names of the PAA certificates mirrored from the ledger.
#pragma once

#include <string>

namespace attestation {

// Spaces, "," and "=" become "_"; then everything but ASCII letters, digits, "_"
// and "-" is dropped, so the result never leaves the directory it is used in.
std::string SanitizeForFileName(const std::string & value);

// "dcld_mirror_" + sanitised subject + "_" + sanitised subject key id.
std::string MirroredCertificateName(const std::string & subject, const std::string & subjectKeyId);

} // namespace attestation
