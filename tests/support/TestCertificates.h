// Certificates made at test time with OpenSSL (EC P-256, SHA-256): TLS server
// identities, Matter attestation chains (PAA -> PAI -> DAC) and CRLs.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct TestCertificate
{
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;

    std::vector<uint8_t> Der() const;
    std::string Pem() const;
    std::string PrivateKeyPem() const;
    // Base64 of the DER of the subject Name, as the ledger lists it.
    std::string SubjectBase64() const;
    std::vector<uint8_t> SubjectKeyId() const;
    // Upper-case hex of the subject key id, with or without ":" between bytes.
    std::string SubjectKeyIdHex(bool colons) const;
};

struct CertificateSpec
{
    std::string commonName = "Test";
    std::optional<uint16_t> vendorId;  // Matter vendor id attribute of the subject
    std::optional<uint16_t> productId; // Matter product id attribute of the subject
    bool isCa = false;
    // Big-endian magnitude of the serial number (empty: zero).
    std::vector<uint8_t> serial = { 0x01 };
    std::chrono::seconds notBeforeOffset{ -3600 * 24 * 30 };
    std::chrono::seconds notAfterOffset{ 3600 * 24 * 365 };
    std::vector<std::string> dnsNames;
    // Colon-separated hex; unset: the hash of the public key.
    std::optional<std::string> subjectKeyId;
};

// Signed by `issuer`, or self-signed when it is null.
TestCertificate MakeCertificate(const CertificateSpec & spec, const TestCertificate * issuer = nullptr);

struct AttestationChain
{
    TestCertificate paa;
    TestCertificate pai;
    TestCertificate dac;
};

// PAA (vendor-scoped) -> PAI (vendor, product) -> DAC (vendor, product, serial).
AttestationChain MakeAttestationChain(uint16_t vendorId, uint16_t productId, std::vector<uint8_t> dacSerial = { 0x0A, 0x01 });

// A CRL issued and signed by `signer` listing the serials in the given order;
// an empty list gives a CRL without revoked entries.
std::vector<uint8_t> MakeCrlDer(const TestCertificate & signer, const std::vector<std::vector<uint8_t>> & revokedSerials);
std::string CrlPem(const std::vector<uint8_t> & crlDer);

struct TlsIdentity
{
    TestCertificate ca;
    TestCertificate server;
};

// A CA and a server certificate it signed for `dnsName`.
TlsIdentity MakeTlsIdentity(const std::string & dnsName, const TestCertificate * ca = nullptr);

std::string Base64(const std::vector<uint8_t> & bytes);

} // namespace testsupport
