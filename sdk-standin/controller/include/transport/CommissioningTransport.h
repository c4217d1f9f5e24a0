// The boundary between the stand-in's commissioner and the commissionable
// devices it reaches: their DNS-SD advertisements, PASE, and each
// commissioning step as the device answers it. A simulated device network
// registers one for its lifetime, the daemon the network one; without one
// nothing is discovered.
//
// Threading: every call is made on the Matter thread. PASE, the commissioning
// steps and the operational requests are request/response: their callback
// runs once on the Matter thread, either before the call returns (an
// in-process network) or in a later turn, and never after ClosePase for that
// instance (the commissioner still ignores an answer for a pairing it has
// left).
#pragma once

#include <controller/CommissioningDelegate.h>
#include <controller/RendezvousParameters.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/dnssd/Types.h>
#include <lib/support/Span.h>

#include <array>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace chip {
namespace Transport {

enum class PaseAnswer : uint8_t
{
    kEstablished,
    kRefused,  // the device answered and refused the passcode
    kNoAnswer, // nothing comes back
    kTimedOut, // the device stopped answering and the retransmissions ran out
};

// What a commissionee presents for attestation (DER certificates).
struct CommissioneeAttestation
{
    std::vector<uint8_t> dac;
    std::vector<uint8_t> pai;
    std::vector<uint8_t> attestationElements;
    std::vector<uint8_t> attestationSignature;
    // The PASE session's attestation challenge the signature covers; empty
    // where the device has no PASE session on the wire (an in-process network).
    std::vector<uint8_t> attestationChallenge;
    uint16_t vendorId  = 0;
    uint16_t productId = 0;
};

// The operational identity the commissioner installs on a commissionee.
struct OperationalCredentials
{
    std::vector<uint8_t> noc;
    std::vector<uint8_t> icac;
    std::vector<uint8_t> rcac;
    NodeId nodeId                         = kUndefinedNodeId;
    FabricId fabricId                     = kUndefinedFabricId;
    CompressedFabricId compressedFabricId = 0;
    // What AddNOC also carries: the fabric's IPK epoch key (absent when the
    // commissioner could not read it), the administrator's CASE subject and
    // vendor id.
    std::optional<std::array<uint8_t, 16>> ipkEpochKey;
    NodeId caseAdminSubject = kUndefinedNodeId;
    VendorId adminVendorId  = 0;

    OperationalCredentials() = default;
    OperationalCredentials(const OperationalCredentials &)             = default;
    OperationalCredentials & operator=(const OperationalCredentials &) = default;
    ~OperationalCredentials()
    {
        if (ipkEpochKey)
            ipkEpochKey->fill(0);
    }
};

class CommissioningTransport
{
public:
    using PaseCallback = std::function<void(PaseAnswer answer)>;
    using StepCallback = std::function<void(CHIP_ERROR error)>;
    using InfoCallback = std::function<void(CHIP_ERROR error, const Controller::ReadCommissioningInfo & info)>;
    using AttestationCallback = std::function<void(CHIP_ERROR error, const CommissioneeAttestation & attestation)>;
    using CsrCallback = std::function<void(CHIP_ERROR error, const std::vector<uint8_t> & csrElements)>;
    using WindowCallback = std::function<void(CHIP_ERROR error, uint16_t vendorId, uint16_t productId)>;

    virtual ~CommissioningTransport() = default;

    // The _matterc._udp advertisements visible now.
    virtual std::vector<Dnssd::CommissionNodeData> BrowseCommissionable() = 0;
    // The same for a browse after one discriminator: a transport may ask for
    // its sub-type only. The caller still matches what comes back.
    virtual std::vector<Dnssd::CommissionNodeData> BrowseCommissionable(const Dnssd::DiscoveryFilter &)
    {
        return BrowseCommissionable();
    }
    virtual void EstablishPase(const std::string & instanceName, uint32_t passcode, PaseCallback done) = 0;
    // The PASE session ends (stopped, failed or finished).
    virtual void ClosePase(const std::string & instanceName) = 0;

    virtual void ReadCommissioningInfo(const std::string & instanceName, InfoCallback done) = 0;
    // What the device presents for the 32-byte attestation `nonce`.
    virtual void GetAttestation(const std::string & instanceName, const ByteSpan & nonce, AttestationCallback done) = 0;
    // The NOCSRElements TLV structure for `csrNonce` (DER CSR under tag 1, nonce under tag 2).
    virtual void GetCsrElements(const std::string & instanceName, const ByteSpan & csrNonce, CsrCallback done) = 0;
    // AddTrustedRootCertificate, then AddNOC.
    virtual void AddNoc(const std::string & instanceName, const OperationalCredentials & credentials, StepCallback done) = 0;
    // Every other stage as the device answers it (kSendComplete: CommissioningComplete).
    virtual void CommissioningStep(const std::string & instanceName, Controller::CommissioningStage stage, StepCallback done) = 0;

    // True when the device, once it holds its NOC, answers CASE and the
    // interaction model on the interaction transport; the find-operational
    // stages then set up a CASE session to it.
    virtual bool ReachedOverCase(const std::string & instanceName) { return false; }

    // RemoveFabric of the commissioner's own fabric, sent to an operational node over CASE.
    virtual void RemoveFabric(CompressedFabricId compressedFabricId, NodeId nodeId, StepCallback done) = 0;
    // AdministratorCommissioning OpenCommissioningWindow on an operational
    // node (its PAKE verifier from `passcode` with `iterations`), with the
    // node's vendor and product ids.
    virtual void OpenCommissioningWindow(CompressedFabricId compressedFabricId, NodeId nodeId, uint32_t passcode,
                                         uint16_t discriminator, uint16_t timeoutSeconds, uint32_t iterations,
                                         WindowCallback done) = 0;
};

CommissioningTransport * GetCommissioningTransport();
// nullptr clears; the caller keeps ownership.
void SetCommissioningTransport(CommissioningTransport * transport);

} // namespace Transport
} // namespace chip
