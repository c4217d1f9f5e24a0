/*
 * Renders ledger documents as JSON and routes them on a local TLS server. roots_ and points_ hold
 * the current lists; an addition appends to one of them and publishes its whole document anew,
 * because the route is given finished text. The constructor publishes both while they are empty,
 * so a client gets a well-formed empty list before anything is added.
 */
#include "support/FakeDclLedger.h"

namespace testsupport {

// Relies on the members' declaration order: the server needs the identity, and the endpoint needs
// the server's port.
FakeDclLedger::FakeDclLedger() :
    identity_(MakeTlsIdentity("localhost")), server_(identity_), endpoint_("https://localhost:" + std::to_string(server_.Port()))
{
    PublishRoots();
    PublishRevocationPoints();
}

std::string FakeDclLedger::CertificatePath(const std::string & subject, const std::string & subjectKeyId)
{
    return "/dcl/pki/certificates/" + subject + "/" + subjectKeyId;
}

void FakeDclLedger::AddRootEntry(const std::string & subject, const std::string & subjectKeyId)
{
    roots_.push_back({ { "subject", subject }, { "subjectKeyId", subjectKeyId } });
    PublishRoots();
}

// The same subject and key ID go into the list entry, the document and its path, so a client that
// follows the entry finds the document.
void FakeDclLedger::AddPaa(const TestCertificate & paa, const std::string & subjectAsText)
{
    const std::string subject = paa.SubjectBase64();
    const std::string skid    = paa.SubjectKeyIdHex(true);
    AddRootEntry(subject, skid);
    const nlohmann::json document = {
        { "approvedCertificates",
          { { "subject", subject },
            { "subjectKeyId", skid },
            { "certs", nlohmann::json::array({ { { "pemCert", paa.Pem() }, { "subjectAsText", subjectAsText }, { "isRoot", true } } }) } } }
    };
    server_.Route(CertificatePath(subject, skid), Respond(200, document.dump()));
}

void FakeDclLedger::AddRevocationPoint(const std::string & issuerSubjectKeyId, const std::string & dataUrl,
                                       const std::string & signerPem)
{
    AddRevocationPointJson({ { "vid", 65521 },
                             { "label", "test" },
                             { "issuerSubjectKeyID", issuerSubjectKeyId },
                             { "dataURL", dataUrl },
                             { "crlSignerCertificate", signerPem },
                             { "revocationType", 1 } });
}

// Takes the point unchecked, so a test can also list one with missing or odd fields.
void FakeDclLedger::AddRevocationPointJson(nlohmann::json point)
{
    points_.push_back(std::move(point));
    PublishRevocationPoints();
}

std::string FakeDclLedger::Serve(const std::string & path, std::string body)
{
    server_.Route(path, Respond(200, std::move(body)));
    return endpoint_ + path;
}

void FakeDclLedger::PublishRoots()
{
    const nlohmann::json document = { { "approvedRootCertificates", { { "schemaVersion", 0 }, { "certs", roots_ } } } };
    server_.Route("/dcl/pki/root-certificates", Respond(200, document.dump()));
}

void FakeDclLedger::PublishRevocationPoints()
{
    // The null next_key marks this as the last page; the total goes out as a string, "2" for two
    // points.
    const nlohmann::json document = { { "PkiRevocationDistributionPoint", points_ },
                                      { "pagination", { { "next_key", nullptr }, { "total", std::to_string(points_.size()) } } } };
    server_.Route("/dcl/pki/revocation-points", Respond(200, document.dump()));
}

} // namespace testsupport
