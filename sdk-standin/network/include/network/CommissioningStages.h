// The commissioner's stages as a commissionee answers them over the
// interaction model on its PASE session: the commissioning information
// (breadcrumb, ICD management), the attestation (DAC and PAI through
// CertificateChainRequest, AttestationRequest with its nonce, the vendor and
// product ids), the CSR, AddTrustedRootCertificate then AddNOC, the
// regulatory configuration, and any one command of a stage.
//
// Each operation answers its callback once, in a later turn of the Matter
// thread, unless the object goes first; one operation at a time. A device
// that answers with an error status gives that status's error; a command
// response that reports a failure gives CHIP_ERROR_INTERNAL.
//
// Threading: Matter thread only. The message layer must outlive the object.
#pragma once

#include <controller/CommissioningDelegate.h>
#include <lib/core/Optional.h>
#include <messaging/MessageLayer.h>
#include <protocols/secure_channel/CaseHandshake.h>
#include <transport/CommissioningTransport.h>

#include <functional>
#include <memory>
#include <vector>

namespace chip {
namespace Transport {

class CommissioningStages
{
public:
    using Done          = std::function<void(CHIP_ERROR error)>;
    using InfoDone      = std::function<void(CHIP_ERROR error, const Controller::ReadCommissioningInfo & info)>;
    using AttestationDone = std::function<void(CHIP_ERROR error, const CommissioneeAttestation & attestation)>;
    using BytesDone     = std::function<void(CHIP_ERROR error, const std::vector<uint8_t> & bytes)>;

    CommissioningStages(Messaging::MessageLayer & messages, Messaging::SessionRef session,
                        System::Clock::Timeout responseTimeout = System::Clock::Timeout(30000));
    ~CommissioningStages();
    CommissioningStages(const CommissioningStages &)             = delete;
    CommissioningStages & operator=(const CommissioningStages &) = delete;

    void ReadCommissioningInfo(InfoDone done);
    // `nonce`: the 32-byte attestation nonce.
    void GetAttestation(const std::vector<uint8_t> & nonce, AttestationDone done);
    // The NOCSRElements the device signs for `csrNonce`.
    void GetCsrElements(const std::vector<uint8_t> & csrNonce, BytesDone done);
    // The root (as AddTrustedRootCertificate), then AddNOC with the device's
    // NOC and ICAC, the fabric's IPK epoch key and the administrator.
    // Certificates are X.509 DER or Matter TLV (as the NOC-chain callback gives them).
    void AddNoc(const OperationalCredentials & credentials, const SecureChannel::IpkKey & ipk, NodeId caseAdminSubject,
                VendorId adminVendorId, Done done);
    // SetRegulatoryConfig: 0 indoor, 1 outdoor, 2 both; `countryCode` two letters.
    void SetRegulatoryConfig(uint8_t location, const std::string & countryCode, Done done);
    // One command on endpoint 0; its response's fields (an empty structure for
    // a plain success). With `timed`, a timed invoke with that time-out (ms).
    void Invoke(ClusterId cluster, CommandId command, const std::vector<uint8_t> & fields, BytesDone done,
                Optional<uint16_t> timed = NullOptional);
    // One attribute of endpoint 0, fabric-filtered: its value as one anonymous
    // TLV element; a status the device answers for the path gives its error.
    void ReadAttribute(ClusterId cluster, AttributeId attribute, BytesDone done);

private:
    class Request;
    void Send(uint8_t opcode, std::vector<uint8_t> && payload,
              std::function<void(CHIP_ERROR, std::vector<std::pair<uint8_t, std::vector<uint8_t>>> &&)> done,
              Optional<uint16_t> timed = NullOptional);
    void InvokeAt(EndpointId endpoint, ClusterId cluster, CommandId command, const std::vector<uint8_t> & fields, BytesDone done,
                  Optional<uint16_t> timed = NullOptional);

    Messaging::MessageLayer & mMessages;
    Messaging::SessionRef mSession;
    System::Clock::Timeout mResponseTimeout;
    std::shared_ptr<Request> mRequest;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace Transport
} // namespace chip
