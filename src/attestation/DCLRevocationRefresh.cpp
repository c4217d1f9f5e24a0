// The revocation part of the ledger client: the revocation-set file rebuilt
// from the ledger's revocation points and the CRLs they name.
#include "attestation/DCLFetcher.h"

#include "utils/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>

namespace attestation {
namespace {

constexpr unsigned kTrustDataFileMode = 0644;

// Encodes to a single line without breaks. Every started group of 3 bytes takes 4 characters and
// EVP_EncodeBlock adds a NUL: 5 bytes need 4 * 2 + 1 = 9, and the returned 8 trims the NUL off.
std::string Base64(const unsigned char * data, size_t size)
{
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data, static_cast<int>(size));
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return out;
}

using CrlPtr = std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)>;

// Tries DER first, then PEM, since the form of the body is not known beforehand; null when neither
// fits. The result owns the CRL.
CrlPtr ParseCrl(const std::string & body)
{
    const auto * cursor = reinterpret_cast<const unsigned char *>(body.data());
    // d2i_X509_CRL advances the pointer it is given, so it gets a separate cursor; the PEM attempt
    // starts again from body.
    CrlPtr crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(body.size())), &X509_CRL_free);
    if (!crl)
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())), &BIO_free);
        if (bio)
            crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    }
    // Runs on success too: a PEM body has already left the errors of the failed DER attempt in the
    // queue.
    ERR_clear_error();
    return crl;
}

// Upper-case hex, two digits per byte, no leading zero bytes ("0" for zero).
std::optional<std::string> SerialHex(const ASN1_INTEGER * serial)
{
    // Goes through a big number because X.509 serials can be up to 20 bytes long, too wide for a
    // built-in integer. The bytes 0A 1F give "0A1F", keeping the leading zero digit.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(serial, nullptr), &BN_free);
    if (!number)
        return std::nullopt;
    char * hex = BN_bn2hex(number.get());
    if (hex == nullptr)
        return std::nullopt;
    std::string result(hex);
    OPENSSL_free(hex);
    return result;
}

} // namespace

// Collects the entries in memory and replaces the file once at the end, so a failed list request,
// bad JSON or a stop leaves the previous file as it was. Each point goes through FetchAndParseCRL
// for the serials, PemToDer for the signer and GetSubjectNameBase64 for the issuer name; a point
// that fails a step gets no entry.
bool DCLFetcher::FetchRevocationSet(const std::string & outputFile)
{
    try
    {
        logger_->info("DCLFetcher: Fetching revocation set from DCL MainNet to {}", outputFile);
        const auto parent = std::filesystem::path(outputFile).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent);

        const std::string pointsUrl = settings_.endpoint + "/dcl/pki/revocation-points";
        logger_->debug("DCLFetcher: Fetching revocation points from {}", pointsUrl);
        if (StopRequested())
            return false;
        std::string body;
        if (!HttpGet(pointsUrl, body, settings_.requestTimeoutSeconds))
        {
            logger_->error("DCLFetcher: Failed to fetch revocation points");
            return false;
        }

        nlohmann::json points;
        try
        {
            points = nlohmann::json::parse(body);
        } catch (const nlohmann::json::parse_error & e)
        {
            logger_->error("DCLFetcher: Failed to parse revocation points JSON: {}", e.what());
            return false;
        }

        // Made an array explicitly: a default json value would be written as "null", not "[]",
        // when no entry is added.
        nlohmann::json revocationSet = nlohmann::json::array();
        if (!points.is_object() || !points.contains("PkiRevocationDistributionPoint"))
        {
            logger_->warn("DCLFetcher: No revocation points found in DCL response");
        }
        else
        {
            const nlohmann::json list = points["PkiRevocationDistributionPoint"];
            logger_->info("DCLFetcher: Found {} revocation points", list.size());
            for (const auto & point : list)
            {
                try
                {
                    // All three fields are read before the download, so a point lacking one fails
                    // without a request.
                    const std::string skid      = point.at("issuerSubjectKeyID").get<std::string>();
                    const std::string dataUrl   = point.at("dataURL").get<std::string>();
                    const std::string signerPem = point.at("crlSignerCertificate").get<std::string>();
                    logger_->debug("DCLFetcher: Processing revocation point - SKID: {}, URL: {}", skid, dataUrl);

                    // A stop abandons the pass: a partial set must not replace the file.
                    if (StopRequested())
                        return false;
                    // New for each point: FetchAndParseCRL appends, so a shared vector would carry
                    // one issuer's serials into the next entry.
                    std::vector<std::string> serials;
                    if (!FetchAndParseCRL(dataUrl, serials))
                    {
                        logger_->debug("DCLFetcher: Failed to fetch/parse CRL for SKID: {}", skid);
                        continue;
                    }
                    std::vector<uint8_t> signerDer;
                    if (!PemToDer(signerPem, signerDer))
                    {
                        logger_->warn("DCLFetcher: Failed to convert CRL signer certificate to DER for SKID: {}", skid);
                        continue;
                    }
                    // The revocation delegate matches an entry by the name and key id of the
                    // certificates' issuer, which is the CRL signer: its subject, not its issuer.
                    std::string signerSubject;
                    if (!GetSubjectNameBase64(signerDer, signerSubject))
                    {
                        logger_->warn("DCLFetcher: Failed to extract issuer name from certificate for SKID: {}", skid);
                        continue;
                    }

                    // The key names are the format the reader of the file expects, so they cannot
                    // change on this side alone. An empty serials vector becomes [], which records
                    // an issuer whose CRL revokes nothing.
                    nlohmann::json entry;
                    entry["type"]                   = "revocation_set";
                    entry["issuer_subject_key_id"]  = skid;
                    entry["issuer_name"]            = signerSubject;
                    entry["revoked_serial_numbers"] = serials;
                    entry["crl_signer_cert"]        = Base64(signerDer.data(), signerDer.size());
                    revocationSet.push_back(std::move(entry));

                    if (serials.empty())
                        logger_->debug("DCLFetcher: Added revocation entry (no revoked certs) for SKID: {}", skid);
                    else
                        logger_->info("DCLFetcher: Added {} revoked certificates for issuer SKID: {}", serials.size(), skid);
                } catch (const std::exception & e)
                {
                    logger_->warn("DCLFetcher: Error processing revocation point: {}", e.what());
                }
            }
        }

        const std::string text = revocationSet.dump(4);
        if (!fileutil::WriteFileAtomically(outputFile, text.data(), text.size(), kTrustDataFileMode))
        {
            logger_->error("DCLFetcher: Failed to write revocation set: {}", outputFile);
            return false;
        }
        logger_->info("DCLFetcher: Successfully created revocation set with {} entries", revocationSet.size());
        return true;
    } catch (const std::exception & e)
    {
        logger_->error("DCLFetcher: Exception while fetching revocation set: {}", e.what());
        return false;
    }
}

// False means the CRL could not be fetched or read; true with nothing appended means that it
// revokes nothing. FetchRevocationSet relies on the difference: the first skips the point, the
// second still yields an entry.
bool DCLFetcher::FetchAndParseCRL(const std::string & crlUrl, std::vector<std::string> & revokedSerials)
{
    try
    {
        std::string body;
        if (!HttpGet(crlUrl, body, settings_.requestTimeoutSeconds))
        {
            logger_->warn("DCLFetcher: Failed to fetch CRL from: {}", crlUrl);
            return false;
        }
        CrlPtr crl = ParseCrl(body);
        if (!crl)
        {
            logger_->warn("DCLFetcher: Failed to parse CRL from URL (tried both DER and PEM): {}", crlUrl);
            return false;
        }
        // The stack belongs to crl and is not freed here. It is null when the CRL has no list of
        // revoked certificates, which is a valid answer.
        STACK_OF(X509_REVOKED) * revoked = X509_CRL_get_REVOKED(crl.get());
        if (revoked == nullptr)
            return true;

        const int count = sk_X509_REVOKED_num(revoked);
        logger_->debug("DCLFetcher: CRL contains {} revoked certificates", count);
        // Filled apart from the caller's vector: a serial that cannot be converted throws, and the
        // caller then gets none instead of a partial list.
        std::vector<std::string> serials;
        for (int i = 0; i < count; ++i)
        {
            auto hex = SerialHex(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)));
            if (!hex)
                throw std::runtime_error("cannot convert a revoked serial number");
            serials.push_back(std::move(*hex));
        }
        revokedSerials.insert(revokedSerials.end(), serials.begin(), serials.end());
        return true;
    } catch (const std::exception & e)
    {
        logger_->error("DCLFetcher: Exception while fetching/parsing CRL: {}", e.what());
        return false;
    }
}

// Encodes the whole Name as DER, then Base64, so the result stands for its exact bytes and not a
// printed form. The output is set only on success.
bool DCLFetcher::GetSubjectNameBase64(const std::vector<uint8_t> & certDer, std::string & subjectNameB64)
{
    const unsigned char * cursor = certDer.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &cursor, static_cast<long>(certDer.size())), &X509_free);
    if (!cert)
    {
        ERR_clear_error();
        logger_->error("DCLFetcher: Failed to parse DER certificate for issuer name");
        return false;
    }
    const X509_NAME * name = X509_get_subject_name(cert.get());
    if (name == nullptr)
    {
        logger_->error("DCLFetcher: Failed to get issuer name");
        return false;
    }
    // A null pointer makes i2d_X509_NAME allocate the buffer, which is why it is released with
    // OPENSSL_free; PemToDer sizes its own buffer instead.
    unsigned char * der = nullptr;
    const int length    = i2d_X509_NAME(name, &der);
    // Even an empty Name encodes to the 2 bytes 30 00, so 0 is no valid length.
    if (length <= 0)
    {
        logger_->error("DCLFetcher: Failed to encode issuer name to DER");
        return false;
    }
    subjectNameB64 = Base64(der, static_cast<size_t>(length));
    OPENSSL_free(der);
    return true;
}

} // namespace attestation
