// The boundary between the stand-in's commissioner and the commissionable
// devices it reaches: their DNS-SD advertisements, PASE, and each
// commissioning step as the device answers it. A simulated device network
// registers one for its lifetime, the daemon the network one; without one
// nothing is discovered.
//
// Threading: every call is made on the Matter thread. PASE and the
// commissioning steps are request/response: their callback runs once on the
// Matter thread, either before the call returns (an in-process network) or
// in a later turn, and never after ClosePase for that instance.
#pragma once

#include <controller/CommissioningDelegate.h>
#include <controller/RendezvousParameters.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/dnssd/Types.h>
#include <lib/support/Span.h>

#include <cstdint>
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
};

class CommissioningTransport
{
public:
    using PaseCallback = std::function<void(PaseAnswer answer)>;
    using StepCallback = std::function<void(CHIP_ERROR error)>;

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

    virtual CHIP_ERROR ReadCommissioningInfo(const std::string & instanceName, Controller::ReadCommissioningInfo & info) = 0;
    virtual CHIP_ERROR GetAttestation(const std::string & instanceName, CommissioneeAttestation & attestation) = 0;
    // The NOCSRElements TLV structure for `csrNonce` (DER CSR under tag 1, nonce under tag 2).
    virtual CHIP_ERROR GetCsrElements(const std::string & instanceName, const ByteSpan & csrNonce, std::vector<uint8_t> & csrElements) = 0;
    virtual CHIP_ERROR AddNoc(const std::string & instanceName, const OperationalCredentials & credentials) = 0;
    // Every other stage as the device answers it (kSendComplete: CommissioningComplete).
    virtual void CommissioningStep(const std::string & instanceName, Controller::CommissioningStage stage, StepCallback done) = 0;

    // True when the device, once it holds its NOC, answers CASE and the
    // interaction model on the interaction transport; the find-operational
    // stages then set up a CASE session to it.
    virtual bool ReachedOverCase(const std::string & instanceName) { return false; }

    // RemoveFabric sent to an operational node over CASE.
    virtual CHIP_ERROR RemoveFabric(CompressedFabricId compressedFabricId, NodeId nodeId) = 0;
    // AdministratorCommissioning OpenCommissioningWindow on an operational
    // node, after reading its vendor and product ids.
    virtual CHIP_ERROR OpenCommissioningWindow(CompressedFabricId compressedFabricId, NodeId nodeId, uint32_t passcode,
                                               uint16_t discriminator, uint16_t timeoutSeconds, uint16_t & vendorId,
                                               uint16_t & productId) = 0;
};

CommissioningTransport * GetCommissioningTransport();
// nullptr clears; the caller keeps ownership.
void SetCommissioningTransport(CommissioningTransport * transport);

} // namespace Transport
} // namespace chip
