// The PAA part of the ledger client: the approved root certificates mirrored
// into the trust-store directory as PEM and DER files.
#include "attestation/DCLFetcher.h"

#include "attestation/DCLFileName.h"
#include "utils/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>

namespace attestation {
namespace {

constexpr unsigned kTrustDataFileMode = 0644;

// The ledger's own Matter Certification and Testing CA, which signs no device.
constexpr const char * kTestCaSubject = "MFIxDDAKBgNVBAoMA0NTQTEsMCoGA1UEAwwjTWF0dGVyIENlcnRpZmljYXRpb24gYW5kIFRlc3RpbmcgQ0ExFDASBgorBgEEAYKifAIBDARDNUEw";
// Compared as exact text with the list's fields, so the upper case and the colons matter.
constexpr const char * kTestCaSubjectKeyId = "97:E4:69:D0:C5:04:14:C2:6F:C7:01:F7:7E:94:77:39:09:8D:F6:A5";

// Checks for an object holding `container`, itself an object whose "certs" is an array. Callers
// need this before indexing: operator[] on a const json with an absent key is undefined behaviour.
// An empty array passes, so a caller that takes element 0 tests for that itself.
bool HoldsCerts(const nlohmann::json & document, const char * container)
{
    if (!document.is_object())
        return false;
    auto it = document.find(container);
    if (it == document.end() || !it->is_object())
        return false;
    auto certs = it->find("certs");
    return certs != it->end() && certs->is_array();
}

} // namespace

// Works in two stages: one request for the list, then one per listed certificate, whose PEM goes
// to SaveCertificate. A broken list fails the call; a broken entry is logged and skipped. A stop
// returns false, though files saved before it stay in place.
bool DCLFetcher::FetchPAACertificates(const std::string & outputDir)
{
    try
    {
        logger_->info("DCLFetcher: Fetching PAA certificates from DCL MainNet to {}", outputDir);
        std::filesystem::create_directories(outputDir);

        const std::string listUrl = settings_.endpoint + "/dcl/pki/root-certificates";
        logger_->debug("DCLFetcher: Fetching PAA list from {}", listUrl);
        if (StopRequested())
            return false;
        std::string body;
        if (!HttpGet(listUrl, body, settings_.requestTimeoutSeconds))
        {
            logger_->error("DCLFetcher: Failed to fetch PAA certificate list");
            return false;
        }

        nlohmann::json list;
        try
        {
            list = nlohmann::json::parse(body);
        } catch (const nlohmann::json::parse_error & e)
        {
            logger_->error("DCLFetcher: Failed to parse PAA list JSON: {}", e.what());
            return false;
        }
        if (!HoldsCerts(list, "approvedRootCertificates"))
        {
            logger_->error("DCLFetcher: Invalid PAA list response format");
            return false;
        }

        const nlohmann::json certs = list["approvedRootCertificates"]["certs"];
        logger_->info("DCLFetcher: Found {} PAA certificates", certs.size());
        size_t saved = 0;
        for (const auto & entry : certs)
        {
            // at() and get() throw on an absent or mistyped field and parse() on bad JSON;
            // catching inside the loop limits the loss to one entry.
            try
            {
                const std::string subject      = entry.at("subject").get<std::string>();
                const std::string subjectKeyId = entry.at("subjectKeyId").get<std::string>();
                if (subject == kTestCaSubject && subjectKeyId == kTestCaSubjectKeyId)
                {
                    logger_->debug("DCLFetcher: Skipping Matter Certification CA");
                    continue;
                }

                // Tested right before each certificate request, so a stop waits at most for the
                // request already under way.
                if (StopRequested())
                    return false;
                std::string certBody;
                if (!HttpGet(settings_.endpoint + "/dcl/pki/certificates/" + subject + "/" + subjectKeyId, certBody,
                             settings_.requestTimeoutSeconds))
                {
                    logger_->warn("DCLFetcher: Failed to fetch certificate for subject: {}", subject);
                    continue;
                }
                const nlohmann::json certDocument = nlohmann::json::parse(certBody);
                if (!HoldsCerts(certDocument, "approvedCertificates") || certDocument["approvedCertificates"]["certs"].empty())
                {
                    logger_->warn("DCLFetcher: Invalid certificate response for subject: {}", subject);
                    continue;
                }

                // Only the first certificate is used. The reference points into certDocument,
                // which lives until the end of this iteration.
                const auto & first          = certDocument["approvedCertificates"]["certs"][0];
                std::string pemCert         = first.at("pemCert").get<std::string>();
                const std::string subjectAsText = first.at("subjectAsText").get<std::string>();
                // Trailing line ends are cut here and SaveCertificate adds one back, so the PEM
                // file ends in a single newline whether the ledger sent none or several.
                while (!pemCert.empty() && (pemCert.back() == '\n' || pemCert.back() == '\r'))
                    pemCert.pop_back();

                if (SaveCertificate(pemCert, subjectAsText, subjectKeyId, outputDir))
                {
                    ++saved;
                    logger_->debug("DCLFetcher: Downloaded PAA certificate: {}", subjectAsText);
                }
            } catch (const std::exception & e)
            {
                logger_->warn("DCLFetcher: Error processing certificate: {}", e.what());
            }
        }

        logger_->info("DCLFetcher: Successfully fetched {}/{} PAA certificates", saved, certs.size());
        // Partial success counts: 1 saved of 40 returns true, and an empty list returns false.
        return saved >= 1;
    } catch (const std::exception & e)
    {
        logger_->error("DCLFetcher: Exception while fetching PAA certificates: {}", e.what());
        return false;
    }
}

// Converts before writing, so text that is no certificate leaves no file behind. The PEM is
// written first; when the DER write then fails, the result is false but the new PEM stays.
bool DCLFetcher::SaveCertificate(const std::string & pemCert, const std::string & subject, const std::string & subjectKeyId,
                                 const std::string & outputDir)
{
    try
    {
        const std::string name = MirroredCertificateName(subject, subjectKeyId);
        std::vector<uint8_t> der;
        if (!PemToDer(pemCert, der))
        {
            logger_->warn("DCLFetcher: Failed to convert certificate to DER: {}", subject);
            return false;
        }

        std::string pemText = pemCert;
        if (!pemText.empty() && pemText.back() != '\n')
            pemText.push_back('\n');

        const std::string pemPath = outputDir + "/" + name + ".pem";
        if (!fileutil::WriteFileAtomically(pemPath, pemText.data(), pemText.size(), kTrustDataFileMode))
        {
            logger_->error("DCLFetcher: Failed to write PEM file: {}", pemPath);
            return false;
        }
        const std::string derPath = outputDir + "/" + name + ".der";
        if (!fileutil::WriteFileAtomically(derPath, der.data(), der.size(), kTrustDataFileMode))
        {
            logger_->error("DCLFetcher: Failed to write DER file: {}", derPath);
            return false;
        }
        logger_->debug("DCLFetcher: Saved certificate: {}", name);
        return true;
    } catch (const std::exception & e)
    {
        logger_->error("DCLFetcher: Exception saving certificate: {}", e.what());
        return false;
    }
}

// Parses the PEM and encodes the certificate again as DER. derCert is replaced on success and
// keeps its content when parsing or measuring fails. FetchRevocationSet uses it too, for CRL
// signer certificates.
bool DCLFetcher::PemToDer(const std::string & pemCert, std::vector<uint8_t> & derCert)
{
    // The BIO reads pemCert's own bytes without copying them, so the string must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pemCert.data(), static_cast<int>(pemCert.size())), &BIO_free);
    if (!bio)
    {
        logger_->error("DCLFetcher: Failed to create BIO for PEM certificate");
        return false;
    }
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
    if (!cert)
    {
        // Empties this thread's OpenSSL error queue, so that a later OpenSslErrorText in HttpGet
        // does not report this parse failure as its own.
        ERR_clear_error();
        logger_->error("DCLFetcher: Failed to parse PEM certificate");
        return false;
    }
    // With a null output pointer i2d_X509 only returns the length, which sizes the buffer for the
    // second call.
    const int length = i2d_X509(cert.get(), nullptr);
    if (length < 0)
    {
        logger_->error("DCLFetcher: Failed to get DER length");
        return false;
    }
    derCert.resize(static_cast<size_t>(length));
    // i2d_X509 moves the pointer it is given past the bytes written, so it gets a copy of the
    // buffer's start.
    unsigned char * cursor = derCert.data();
    i2d_X509(cert.get(), &cursor);
    return true;
}

} // namespace attestation
