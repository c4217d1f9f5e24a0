// chip::sim::Commissionees: simulated devices in commissioning mode, as the
// stand-in's commissioner reaches them (its CommissioningTransport, registered
// for this object's lifetime). Each device advertises itself while its window
// is open, answers PASE with its passcode, answers every commissioning stage
// (any of which a test can make fail), presents its attestation chain, makes a
// CSR from its own operational key, and keeps the fabrics it was given. A
// device given an operational node (a Node on the simulated Network) answers
// CASE and the interaction model there once it holds its NOC; a fabric that
// CommissioningComplete never committed is dropped when PASE ends, as when
// the device's fail-safe expires.
//
// Devices are configured before pairing starts, or through Run (Matter thread).
#pragma once

#include <controller/CommissioningDelegate.h>
#include <crypto/CHIPCryptoPAL.h>
#include <sim/Node.h>
#include <lib/core/CHIPError.h>
#include <transport/CommissioningTransport.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace chip {
namespace sim {

struct CommissioneeFabric
{
    FabricId fabricId                     = kUndefinedFabricId;
    NodeId nodeId                         = kUndefinedNodeId;
    CompressedFabricId compressedFabricId = 0;
    std::vector<uint8_t> noc; // Matter TLV form, as the commissioner sent it
    std::vector<uint8_t> rcac;
    bool committed = false;                         // by CommissioningComplete
    FabricIndex operationalIndex = kUndefinedFabricIndex; // on the operational node
};

struct Commissionee
{
    // Advertisement.
    std::string instanceName = "1122334455667788";
    uint16_t discriminator   = 3840;
    uint16_t vendorId        = 0xFFF1;
    uint16_t productId       = 0x8000;
    uint32_t passcode        = 20202021;
    bool windowOpen          = true;
    std::vector<std::string> addresses{ "::1" };
    std::string interfaceName; // empty: none
    uint16_t port = 5540;
    std::optional<uint32_t> mrpIdleMs;
    std::optional<uint32_t> mrpActiveMs;

    // Behaviour.
    Transport::PaseAnswer paseAnswer = Transport::PaseAnswer::kEstablished; // with the right passcode
    std::map<Controller::CommissioningStage, CHIP_ERROR> stageErrors;
    uint64_t breadcrumb = 0;
    // What its root endpoint's ICD Management cluster answers the
    // commissioning read (none: not an ICD).
    std::vector<Transport::AttributeReportIB> icdReports;
    Transport::CommissioneeAttestation attestation;
    // A CommissioningComplete answered with an injected error still commits.
    bool commitsOnFailedComplete = true;
    // The device's operational side on the simulated Network (not owned); null
    // for a device whose find-operational stages are answered like any other.
    Node * operationalNode = nullptr;

    // What happened to it.
    std::vector<Controller::CommissioningStage> stagesAnswered;
    std::vector<CommissioneeFabric> fabrics;
    unsigned paseAttempts = 0;
    uint16_t failSafeSeconds = 0; // of the last ArmFailSafe during commissioning
    unsigned wrongPasscodes = 0;
    bool paseOpen = false;
    uint16_t windowTimeoutSeconds = 0; // of the last window opened over CASE
    bool online = true;                 // an offline node answers nothing operational
};

class Commissionees : public Transport::CommissioningTransport
{
public:
    Commissionees();
    ~Commissionees() override;
    Commissionees(const Commissionees &)             = delete;
    Commissionees & operator=(const Commissionees &) = delete;

    Commissionee & Add(Commissionee device);
    // Null when no device has that instance name.
    Commissionee * Find(const std::string & instanceName);
    // The device that holds the fabric and node, if any.
    Commissionee * FindOperational(CompressedFabricId compressedFabricId, NodeId nodeId);
    // Opens an enhanced commissioning window with a new passcode and discriminator.
    void OpenWindow(Commissionee & device, uint32_t passcode, uint16_t discriminator);

    // Transport::CommissioningTransport
    std::vector<Dnssd::CommissionNodeData> BrowseCommissionable() override;
    // The simulated devices answer PASE, every step and every request at once.
    void EstablishPase(const std::string & instanceName, uint32_t passcode, PaseCallback done) override;
    void ClosePase(const std::string & instanceName) override;
    void ReadCommissioningInfo(const std::string & instanceName, InfoCallback done) override;
    void GetAttestation(const std::string & instanceName, const ByteSpan & nonce, AttestationCallback done) override;
    void GetCsrElements(const std::string & instanceName, const ByteSpan & csrNonce, CsrCallback done) override;
    void AddNoc(const std::string & instanceName, const Transport::OperationalCredentials & credentials, StepCallback done) override;
    void CommissioningStep(const std::string & instanceName, Controller::CommissioningStage stage, StepCallback done) override;
    void ArmFailSafe(const std::string & instanceName, uint16_t expirySeconds, StepCallback done) override;
    bool ReachedOverCase(const std::string & instanceName) override;
    void RemoveFabric(CompressedFabricId compressedFabricId, NodeId nodeId, StepCallback done) override;
    void OpenCommissioningWindow(CompressedFabricId compressedFabricId, NodeId nodeId, uint32_t passcode, uint16_t discriminator,
                                 uint16_t timeoutSeconds, uint32_t iterations, WindowCallback done) override;

private:
    CHIP_ERROR AnswerCommissioningInfo(const std::string & instanceName, Controller::ReadCommissioningInfo & info);
    CHIP_ERROR AnswerAttestation(const std::string & instanceName, Transport::CommissioneeAttestation & attestation);
    CHIP_ERROR AnswerCsr(const std::string & instanceName, const ByteSpan & csrNonce, std::vector<uint8_t> & csrElements);
    CHIP_ERROR AnswerNoc(const std::string & instanceName, const Transport::OperationalCredentials & credentials);
    CHIP_ERROR AnswerRemoveFabric(CompressedFabricId compressedFabricId, NodeId nodeId);
    Transport::PaseAnswer AnswerPase(const std::string & instanceName, uint32_t passcode);
    CHIP_ERROR AnswerStep(const std::string & instanceName, Controller::CommissioningStage stage);
    // The injected answer of `stage` (recording that it was asked).
    CHIP_ERROR Answer(Commissionee & device, Controller::CommissioningStage stage);
    // Mirrors the device's Breadcrumb onto its operational node.
    static void SetBreadcrumb(Commissionee & device, uint64_t breadcrumb);
    // Removes the fabrics `which` picks, from the device and from its operational node.
    static void EraseFabrics(Commissionee & device, const std::function<bool(const CommissioneeFabric &)> & which);

    std::vector<std::unique_ptr<Commissionee>> mDevices;
    std::map<std::string, std::unique_ptr<Crypto::P256Keypair>> mOperationalKeys;
};

} // namespace sim
} // namespace chip
