/*
 * Makes keys, X.509 certificates and revocation lists with OpenSSL at run time, so tests need no
 * stored ones. MakeCertificate is the core: it turns a CertificateSpec into a signed certificate,
 * self-signed when no issuer is given, and the attestation chain and TLS identity are built by
 * calling it from the root downwards. The TestCertificate methods export the result as DER, PEM,
 * Base64 or hex. Failures found by Check surface as exceptions that name the step.
 */
#include "support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testsupport {
namespace {

void Check(bool ok, const char * what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// EVP_PKEY_free is the shared pointer's deleter, so copies of a TestCertificate share one key,
// freed with the last of them.
std::shared_ptr<EVP_PKEY> NewKey()
{
    EVP_PKEY * key = EVP_EC_gen("P-256");
    Check(key != nullptr, "key generation");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Takes ownership of `bio`. The text is copied first because `data` points into memory that
// BIO_free releases.
std::string BioText(BIO * bio)
{
    char * data      = nullptr;
    const long size  = BIO_get_mem_data(bio, &data);
    std::string text = size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
    BIO_free(bio);
    return text;
}

// Reads the bytes as an unsigned big-endian number, so { 0x80 } is 128 and not negative. The
// caller frees the result.
ASN1_INTEGER * SerialFrom(const std::vector<uint8_t> & magnitude)
{
    BIGNUM * number = BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr);
    Check(number != nullptr, "serial");
    ASN1_INTEGER * serial = BN_to_ASN1_INTEGER(number, nullptr);
    BN_free(number);
    Check(serial != nullptr, "serial");
    return serial;
}

// Writes the id as four upper-case hex digits, zero-padded: 10 becomes "000A". The five bytes of
// `text` hold those and the terminator.
void AddMatterId(X509_NAME * name, const char * oid, uint16_t value)
{
    char text[5];
    snprintf(text, sizeof(text), "%04X", value);
    // The 1 accepts dotted numbers only, with no lookup by name.
    ASN1_OBJECT * object = OBJ_txt2obj(oid, 1);
    Check(object != nullptr, "Matter id OID");
    const int ok = X509_NAME_add_entry_by_OBJ(name, object, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(text), -1, -1, 0);
    ASN1_OBJECT_free(object);
    Check(ok == 1, "Matter id attribute");
}

// `value` is in OpenSSL's configuration syntax, and `ctx` supplies the certificates from which key
// identifiers are derived. X509_add_ext stores a copy, so the local extension is freed here.
void AddExtension(X509 * cert, X509V3_CTX * ctx, int nid, const std::string & value)
{
    X509_EXTENSION * extension = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
    Check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

} // namespace

std::vector<uint8_t> TestCertificate::Der() const
{
    // The first call only measures; the second writes. It moves the pointer it is given past the
    // output, hence the separate `cursor`.
    const int length = i2d_X509(cert.get(), nullptr);
    Check(length > 0, "DER");
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char * cursor = der.data();
    i2d_X509(cert.get(), &cursor);
    return der;
}

std::string TestCertificate::Pem() const
{
    BIO * bio = BIO_new(BIO_s_mem());
    Check(PEM_write_bio_X509(bio, cert.get()) == 1, "PEM");
    return BioText(bio);
}

std::string TestCertificate::PrivateKeyPem() const
{
    BIO * bio = BIO_new(BIO_s_mem());
    Check(PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return BioText(bio);
}

std::string TestCertificate::SubjectBase64() const
{
    // A null pointer makes OpenSSL allocate the output buffer, which is then ours to release with
    // OPENSSL_free.
    unsigned char * der = nullptr;
    const int length    = i2d_X509_NAME(X509_get_subject_name(cert.get()), &der);
    Check(length > 0, "subject DER");
    std::string text = Base64(std::vector<uint8_t>(der, der + length));
    OPENSSL_free(der);
    return text;
}

std::vector<uint8_t> TestCertificate::SubjectKeyId() const
{
    // The returned string still belongs to the certificate, so its bytes are copied out.
    const ASN1_OCTET_STRING * skid = X509_get0_subject_key_id(cert.get());
    Check(skid != nullptr, "subject key id");
    const unsigned char * data = ASN1_STRING_get0_data(skid);
    return std::vector<uint8_t>(data, data + ASN1_STRING_length(skid));
}

// Bytes 0A FF give "0A:FF" with colons and "0AFF" without.
std::string TestCertificate::SubjectKeyIdHex(bool colons) const
{
    std::string out;
    char byte[3];
    for (uint8_t b : SubjectKeyId())
    {
        if (colons && !out.empty())
            out.push_back(':');
        snprintf(byte, sizeof(byte), "%02X", b);
        out += byte;
    }
    return out;
}

TestCertificate MakeCertificate(const CertificateSpec & spec, const TestCertificate * issuer)
{
    TestCertificate result;
    result.key = NewKey();
    result.cert.reset(X509_new(), X509_free);
    X509 * cert = result.cert.get();
    // Versions are encoded from zero, so 2 means X.509 v3, the version that allows extensions.
    Check(X509_set_version(cert, 2) == 1, "version");

    ASN1_INTEGER * serial = SerialFrom(spec.serial);
    X509_set_serialNumber(cert, serial);
    ASN1_INTEGER_free(serial);
    // Both offsets count in seconds from now; a negative one lies in the past, which allows
    // expired certificates.
    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(spec.notBeforeOffset.count()));
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(spec.notAfterOffset.count()));

    X509_NAME * subject = X509_get_subject_name(cert);
    Check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(spec.commonName.c_str()),
                                     -1, -1, 0) == 1,
          "common name");
    if (spec.vendorId)
        AddMatterId(subject, "1.3.6.1.4.1.37244.2.1", *spec.vendorId);
    if (spec.productId)
        AddMatterId(subject, "1.3.6.1.4.1.37244.2.2", *spec.productId);
    // The name is copied, so the subject must have all its entries by now or a self-signed
    // certificate would name a different issuer.
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer->cert.get()) : subject);
    Check(X509_set_pubkey(cert, result.key.get()) == 1, "public key");

    X509V3_CTX ctx;
    // The order below matters. The "hash" key identifier is computed from the public key set
    // above, and the authority identifier is read from the issuer's subject key identifier, which
    // for a self-signed certificate is the one added just before it.
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer->cert.get() : cert, cert, nullptr, nullptr, 0);
    AddExtension(cert, &ctx, NID_basic_constraints, spec.isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    AddExtension(cert, &ctx, NID_key_usage, spec.isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    AddExtension(cert, &ctx, NID_subject_key_identifier, spec.subjectKeyId.value_or("hash"));
    AddExtension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    if (!spec.dnsNames.empty())
    {
        std::string names;
        // Two names a.test and b.test become "DNS:a.test,DNS:b.test".
        for (const auto & dns : spec.dnsNames)
            names += (names.empty() ? "DNS:" : ",DNS:") + dns;
        AddExtension(cert, &ctx, NID_subject_alt_name, names);
    }

    EVP_PKEY * signingKey = issuer != nullptr ? issuer->key.get() : result.key.get();
    // Signing comes last because the signature covers every field and extension set before it.
    Check(X509_sign(cert, signingKey, EVP_sha256()) > 0, "signature");
    return result;
}

// Each certificate signs the next: PAA, then PAI, then DAC, which is the only one that is not a
// CA. The caller chooses the DAC serial, so the same bytes can be given to MakeCrlDer to revoke
// it.
AttestationChain MakeAttestationChain(uint16_t vendorId, uint16_t productId, std::vector<uint8_t> dacSerial)
{
    AttestationChain chain;
    CertificateSpec paa;
    paa.commonName = "Test PAA";
    paa.vendorId   = vendorId;
    paa.isCa       = true;
    chain.paa      = MakeCertificate(paa);

    CertificateSpec pai;
    pai.commonName = "Test PAI";
    pai.vendorId   = vendorId;
    pai.productId  = productId;
    pai.isCa       = true;
    pai.serial     = { 0x02 };
    chain.pai      = MakeCertificate(pai, &chain.paa);

    CertificateSpec dac;
    dac.commonName = "Test DAC";
    dac.vendorId   = vendorId;
    dac.productId  = productId;
    dac.serial     = std::move(dacSerial);
    chain.dac      = MakeCertificate(dac, &chain.pai);
    return chain;
}

// An empty serial list still gives a signed CRL, one that revokes nothing. The signer's subject
// becomes the CRL issuer, so it should be the certificate that issued the listed serials.
std::vector<uint8_t> MakeCrlDer(const TestCertificate & signer, const std::vector<std::vector<uint8_t>> & revokedSerials)
{
    std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(X509_CRL_new(), X509_CRL_free);
    // Encoded from zero as well: 1 means CRL version 2.
    Check(X509_CRL_set_version(crl.get(), 1) == 1, "CRL version");
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(signer.cert.get()));
    ASN1_TIME * now = X509_gmtime_adj(nullptr, 0);
    // The next update is 3600 * 24 * 30 = 2,592,000 seconds, or 30 days, ahead.
    ASN1_TIME * next = X509_gmtime_adj(nullptr, 3600 * 24 * 30);
    X509_CRL_set1_lastUpdate(crl.get(), now);
    X509_CRL_set1_nextUpdate(crl.get(), next);
    for (const auto & serialBytes : revokedSerials)
    {
        X509_REVOKED * revoked = X509_REVOKED_new();
        ASN1_INTEGER * serial  = SerialFrom(serialBytes);
        X509_REVOKED_set_serialNumber(revoked, serial);
        X509_REVOKED_set_revocationDate(revoked, now);
        // The serial was copied into the entry and is freed, whereas X509_CRL_add0_revoked hands
        // the entry itself to the CRL, which frees it later.
        ASN1_INTEGER_free(serial);
        X509_CRL_add0_revoked(crl.get(), revoked);
    }
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    Check(X509_CRL_sign(crl.get(), signer.key.get(), EVP_sha256()) > 0, "CRL signature");

    const int length = i2d_X509_CRL(crl.get(), nullptr);
    Check(length > 0, "CRL DER");
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char * cursor = der.data();
    i2d_X509_CRL(crl.get(), &cursor);
    return der;
}

// Parses the DER before writing it out, so bytes that are not a CRL throw instead of being wrapped
// as PEM.
std::string CrlPem(const std::vector<uint8_t> & crlDer)
{
    const unsigned char * cursor = crlDer.data();
    std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(crlDer.size())),
                                                            X509_CRL_free);
    Check(crl != nullptr, "CRL parse");
    BIO * bio = BIO_new(BIO_s_mem());
    Check(PEM_write_bio_X509_CRL(bio, crl.get()) == 1, "CRL PEM");
    return BioText(bio);
}

TlsIdentity MakeTlsIdentity(const std::string & dnsName, const TestCertificate * ca)
{
    TlsIdentity identity;
    // The copy shares the caller's certificate and key, so several servers can be issued under one
    // CA.
    if (ca != nullptr)
        identity.ca = *ca;
    else
    {
        CertificateSpec caSpec;
        caSpec.commonName = "Test TLS CA";
        caSpec.isCa       = true;
        identity.ca       = MakeCertificate(caSpec);
    }
    CertificateSpec serverSpec;
    serverSpec.commonName = dnsName;
    // The name goes into the subject alternative names too, where TLS clients look when they check
    // the host.
    serverSpec.dnsNames   = { dnsName };
    serverSpec.serial     = { 0x10 };
    identity.server       = MakeCertificate(serverSpec, &identity.ca);
    return identity;
}

std::string Base64(const std::vector<uint8_t> & bytes)
{
    // Four characters for every three bytes, rounded up, plus the terminator EVP_EncodeBlock
    // writes. Five bytes need 4 * (7 / 3) + 1 = 9; the call returns 8, and the resize drops the
    // terminator.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

} // namespace testsupport
