/*
 * Loads PAA certificates from a directory once, at construction, and then serves lookups from
 * memory. The constructor lists the .der files in sorted order, reads them with a size limit, and
 * keeps CA certificates that have a usable and not yet known subject key id. Files added to the
 * directory later are not seen by an existing store.
 */
#include <credentials/attestation_verifier/FileAttestationTrustStore.h>

#include "AttestationCertificates.h"

#include <lib/support/logging/CHIPLogging.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace chip {
namespace Credentials {
namespace {

// Listing errors come back through `ec`, and the list may then be incomplete. The extension match
// is exact, so a file ending in .DER is not taken.
std::vector<std::filesystem::path> DerFilesIn(const std::filesystem::path & directory, std::error_code & ec)
{
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
    {
        // A separate error code, so that one entry that cannot be examined is left out without
        // ending the loop.
        std::error_code statEc;
        if (it->path().extension() == ".der" && it->is_regular_file(statEc))
            files.push_back(it->path());
    }
    // A stable order, so that the first of two files with one key id always wins.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::vector<uint8_t>> ReadSmallFile(const std::filesystem::path & path, size_t maxSize)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> data;
    char buffer[512];
    // The last, short read fails but still delivers bytes, which gcount reveals. A file of 1200
    // bytes arrives as 512, 512 and 176.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
    {
        data.insert(data.end(), buffer, buffer + in.gcount());
        // Checked per chunk, so a huge file is given up early. With a limit of 2048, a file of
        // 2049 bytes fails on the fifth read.
        if (data.size() > maxSize)
            return std::nullopt;
    }
    return data;
}

} // namespace

FileAttestationTrustStore::FileAttestationTrustStore(const char * paaTrustStorePath)
{
    if (paaTrustStorePath == nullptr)
        return;
    std::error_code ec;
    // Leaving early, here or on a listing error, skips setting mIsInitialized.
    if (!std::filesystem::is_directory(paaTrustStorePath, ec))
        return;
    const auto files = DerFilesIn(paaTrustStorePath, ec);
    if (ec)
    {
        ChipLogError(NotSpecified, "Failed to list the PAA trust store %s: %s", paaTrustStorePath, ec.message().c_str());
        return;
    }
    for (const auto & file : files)
    {
        auto der = ReadSmallFile(file, Internal::kMaxPaaDerLength);
        Internal::X509Ptr cert = der ? Internal::ParseDerCertificate(Internal::AsSpan(*der)) : nullptr;
        std::optional<std::vector<uint8_t>> skid;
        if (cert && Internal::IsCa(cert.get()))
            skid = Internal::SubjectKeyId(cert.get());
        // One bad file is logged and skipped rather than failing the whole store.
        if (!skid || skid->size() != kKeyIdentifierLength)
        {
            ChipLogProgress(NotSpecified, "Skipping %s: not a PAA certificate in DER", file.c_str());
            continue;
        }
        // Must be computed before the moves below empty `skid`.
        const bool known = std::any_of(mPAADerCerts.begin(), mPAADerCerts.end(), [&](const Paa & paa) { return paa.skid == *skid; });
        if (!known)
            mPAADerCerts.push_back(Paa{ std::move(*der), std::move(*skid) });
    }
    // Means the directory was listed, not that it held a certificate; the store may be empty.
    mIsInitialized = true;
}

CHIP_ERROR FileAttestationTrustStore::GetProductAttestationAuthorityCert(ByteSpan skid,
                                                                         MutableByteSpan & outPaaDerBuffer) const
{
    VerifyOrReturnError(skid.size() == kKeyIdentifierLength, CHIP_ERROR_INVALID_ARGUMENT);
    for (const Paa & paa : mPAADerCerts)
    {
        if (!std::equal(paa.skid.begin(), paa.skid.end(), skid.begin(), skid.end()))
            continue;
        // The stored ids are unique, so at most one entry can match.
        return CopySpanToMutableSpan(Internal::AsSpan(paa.der), outPaaDerBuffer);
    }
    return CHIP_ERROR_CA_CERT_NOT_FOUND;
}

} // namespace Credentials
} // namespace chip
