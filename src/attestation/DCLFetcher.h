// The client of the Distributed Compliance Ledger: a bounded HTTPS GET, the
// mirror of the approved PAA certificates into the trust-store directory and the
// rebuild of the DAC revocation-set file from the ledger's revocation points.
// Used from the attestation refresh worker only; keeps nothing between calls.
#pragma once

#include "attestation/RefreshSettings.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace attestation {

class DCLFetcher
{
public:
    DCLFetcher();
    explicit DCLFetcher(DCLClientSettings settings);
    DCLFetcher(const DCLFetcher &)             = delete;
    DCLFetcher & operator=(const DCLFetcher &) = delete;

    // GET over TLS 1.2; true only for status 200, with the whole body in `response`
    // (left untouched otherwise). Every failure is logged, nothing is thrown.
    bool HttpGet(const std::string & url, std::string & response, uint32_t timeoutSeconds);

    // Writes each approved PAA as "<mirrored name>.pem" and ".der" into `outputDir`;
    // true when at least one certificate was saved.
    bool FetchPAACertificates(const std::string & outputDir);
    bool SaveCertificate(const std::string & pemCert, const std::string & subject, const std::string & subjectKeyId,
                         const std::string & outputDir);
    // The DER of the first certificate in `pemCert`.
    bool PemToDer(const std::string & pemCert, std::vector<uint8_t> & derCert);

    // Replaces `outputFile` with the revocation set; true when it was written.
    bool FetchRevocationSet(const std::string & outputFile);
    // Appends the serial of every certificate the CRL at `crlUrl` (DER or PEM) lists.
    bool FetchAndParseCRL(const std::string & crlUrl, std::vector<std::string> & revokedSerials);
    // Base64 of the DER of the certificate's subject Name.
    bool GetSubjectNameBase64(const std::vector<uint8_t> & certDer, std::string & subjectNameB64);

    // Makes the fetches give up before their next request; safe from any thread.
    void RequestStop() { stopRequested_.store(true); }

private:
    bool StopRequested();

    DCLClientSettings settings_;
    std::shared_ptr<spdlog::logger> logger_;
    std::atomic<bool> stopRequested_{ false };
};

} // namespace attestation
