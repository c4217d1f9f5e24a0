// A fake Distributed Compliance Ledger on a local HTTPS server: the REST
// documents of approved root certificates, of each certificate and of the
// revocation points, plus any other file (CRLs) served at chosen paths.
#pragma once

#include "support/TestCertificates.h"
#include "support/TestTlsServer.h"

#include <nlohmann/json.hpp>

#include <string>

namespace testsupport {

class FakeDclLedger
{
public:
    FakeDclLedger();

    // "https://localhost:<port>", the REST endpoint to give the client.
    const std::string & Endpoint() const { return endpoint_; }
    // The CA the server's "localhost" certificate chains to.
    std::string TrustAnchorsPem() const { return identity_.ca.Pem(); }
    TestTlsServer & Server() { return server_; }

    // Lists `paa` among the approved roots and serves its certificate document.
    void AddPaa(const TestCertificate & paa, const std::string & subjectAsText);
    // Lists a root without serving its document (the test routes it itself).
    void AddRootEntry(const std::string & subject, const std::string & subjectKeyId);
    static std::string CertificatePath(const std::string & subject, const std::string & subjectKeyId);

    // Lists a revocation point as the ledger writes one.
    void AddRevocationPoint(const std::string & issuerSubjectKeyId, const std::string & dataUrl, const std::string & signerPem);
    void AddRevocationPointJson(nlohmann::json point);

    // Serves `body` at `path` and returns its URL.
    std::string Serve(const std::string & path, std::string body);

private:
    void PublishRoots();
    void PublishRevocationPoints();

    TlsIdentity identity_;
    TestTlsServer server_;
    std::string endpoint_;
    nlohmann::json roots_  = nlohmann::json::array();
    nlohmann::json points_ = nlohmann::json::array();
};

} // namespace testsupport
