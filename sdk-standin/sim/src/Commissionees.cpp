/*
 * Simulates devices being commissioned, in place of a network: the object installs itself as the
 * commissioning transport and answers requests from the state held in its list of devices. The
 * public requests run their callback before they return, and those with several failure paths
 * leave the result to a matching Answer method, so an early return there still ends in exactly one
 * callback. PASE must be established first, because the later stages answer "not connected" until
 * it is. Adding a NOC then creates an uncommitted fabric, which CommissioningComplete commits and
 * closing PASE erases. Removing a fabric or reopening a window instead finds the device by its
 * operational identity and needs no PASE session.
 */
#include <sim/Commissionees.h>

#include <app-common/zap-generated/cluster-objects.h>
#include <lib/core/TLV.h>
#include <lib/support/logging/CHIPLogging.h>

#include <algorithm>
#include <cstring>

namespace chip {
namespace sim {

Commissionees::Commissionees()
{
    Transport::SetCommissioningTransport(this);
}

Commissionees::~Commissionees()
{
    // Another instance may have registered itself since, so the transport is cleared only while it
    // still points here; otherwise destroying this one would unplug its successor.
    if (Transport::GetCommissioningTransport() == this)
        Transport::SetCommissioningTransport(nullptr);
}

Commissionee & Commissionees::Add(Commissionee device)
{
    // Each device has its own heap allocation, so the returned reference stays valid when the
    // vector grows. Names are not checked for duplicates: Find returns the earliest added match,
    // which hides a later device of the same name.
    mDevices.push_back(std::make_unique<Commissionee>(std::move(device)));
    return *mDevices.back();
}

Commissionee * Commissionees::Find(const std::string & instanceName)
{
    for (auto & device : mDevices)
        if (device->instanceName == instanceName)
            return device.get();
    return nullptr;
}

// A node ID is unique only within a fabric, so both values must match the same fabric entry.
// Uncommitted fabrics count too, which makes a device findable as soon as its NOC is accepted.
Commissionee * Commissionees::FindOperational(CompressedFabricId compressedFabricId, NodeId nodeId)
{
    for (auto & device : mDevices)
        for (const CommissioneeFabric & fabric : device->fabrics)
            if (fabric.compressedFabricId == compressedFabricId && fabric.nodeId == nodeId)
                return device.get();
    return nullptr;
}

void Commissionees::OpenWindow(Commissionee & device, uint32_t passcode, uint16_t discriminator)
{
    device.passcode      = passcode;
    device.discriminator = discriminator;
    device.windowOpen    = true;
}

std::vector<Dnssd::CommissionNodeData> Commissionees::BrowseCommissionable()
{
    std::vector<Dnssd::CommissionNodeData> nodes;
    // Devices with a closed window are listed as well, with commissioning mode 0, so a caller has
    // to check the mode to tell which ones accept PASE.
    for (const auto & device : mDevices)
    {
        Dnssd::CommissionNodeData node;
        std::strncpy(node.instanceName, device->instanceName.c_str(), Dnssd::kMaxInstanceNameSize);
        node.longDiscriminator = device->discriminator;
        node.vendorId          = device->vendorId;
        node.productId         = device->productId;
        node.commissioningMode = device->windowOpen ? 1 : 0;
        node.port              = device->port;
        if (!device->interfaceName.empty())
            Inet::InterfaceId::InterfaceNameToId(device->interfaceName.c_str(), node.interfaceId);
        for (const std::string & address : device->addresses)
        {
            if (node.numIPs == Dnssd::kMaxIPAddresses)
                break;
            // The count moves on only after a successful parse, so a bad address leaves its slot
            // for the next one. With three addresses of which the second is malformed, slots 0 and
            // 1 are filled and numIPs ends at 2.
            if (Inet::IPAddress::FromString(address.c_str(), node.ipAddress[node.numIPs]))
                node.numIPs++;
        }
        if (device->mrpIdleMs.has_value())
            node.mrpRetryIntervalIdle.SetValue(System::Clock::Milliseconds32(*device->mrpIdleMs));
        if (device->mrpActiveMs.has_value())
            node.mrpRetryIntervalActive.SetValue(System::Clock::Milliseconds32(*device->mrpActiveMs));
        nodes.push_back(node);
    }
    return nodes;
}

void Commissionees::EstablishPase(const std::string & instanceName, uint32_t passcode, PaseCallback done)
{
    // As the network transport does: the address PASE goes to (the first one here).
    if (Commissionee * device = Find(instanceName); device != nullptr)
    {
        std::string scoped = device->addresses.empty() ? std::string("unknown") : device->addresses.front();
        if (!device->interfaceName.empty())
            scoped += "%" + device->interfaceName;
        ChipLogProgress(Controller, "Attempting PASE connection to UDP:[%s]:%u", scoped.c_str(), static_cast<unsigned>(device->port));
    }
    done(AnswerPase(instanceName, passcode));
}

// An unknown device and a closed window both look like silence, and neither counts as an attempt.
Transport::PaseAnswer Commissionees::AnswerPase(const std::string & instanceName, uint32_t passcode)
{
    Commissionee * device = Find(instanceName);
    if (device == nullptr || !device->windowOpen)
        return Transport::PaseAnswer::kNoAnswer;
    device->paseAttempts++;
    // A configured answer other than kEstablished wins before the passcode is looked at, so such
    // an attempt raises paseAttempts but never wrongPasscodes.
    if (device->paseAnswer != Transport::PaseAnswer::kEstablished)
        return device->paseAnswer;
    if (passcode != device->passcode)
    {
        device->wrongPasscodes++;
        return Transport::PaseAnswer::kRefused;
    }
    // This flag is what Answer checks for the later stages; it stays set until ClosePase.
    device->paseOpen = true;
    return Transport::PaseAnswer::kEstablished;
}

void Commissionees::ClosePase(const std::string & instanceName)
{
    if (Commissionee * device = Find(instanceName); device != nullptr)
    {
        device->paseOpen = false;
        // As when the fail-safe expires: what CommissioningComplete did not commit goes.
        EraseFabrics(*device, [](const CommissioneeFabric & f) { return !f.committed; });
    }
}

void Commissionees::SetBreadcrumb(Commissionee & device, uint64_t breadcrumb)
{
    device.breadcrumb = breadcrumb;
    // The device's own field feeds ReadCommissioningInfo, while the node's attribute serves reads
    // of the node itself. Both are written here to keep them equal, and the attribute is skipped
    // if endpoint 0 does not have it.
    if (device.operationalNode != nullptr &&
        device.operationalNode->HasAttribute(0, app::Clusters::GeneralCommissioning::Id,
                                             app::Clusters::GeneralCommissioning::Attributes::Breadcrumb::Id))
        device.operationalNode->SetAttribute(0, app::Clusters::GeneralCommissioning::Id,
                                             app::Clusters::GeneralCommissioning::Attributes::Breadcrumb::Id, breadcrumb);
}

// The predicate runs twice per fabric, once in each pass, so it must have no side effects and give
// the same result both times.
void Commissionees::EraseFabrics(Commissionee & device, const std::function<bool(const CommissioneeFabric &)> & which)
{
    auto & fabrics = device.fabrics;
    // The node is told first, while the entries are intact: remove_if moves elements around, after
    // which the operational indexes of the dropped fabrics could no longer be read reliably.
    for (const CommissioneeFabric & fabric : fabrics)
        if (which(fabric) && device.operationalNode != nullptr && fabric.operationalIndex != kUndefinedFabricIndex)
            device.operationalNode->RemoveFabric(fabric.operationalIndex);
    fabrics.erase(std::remove_if(fabrics.begin(), fabrics.end(), which), fabrics.end());
}

void Commissionees::ArmFailSafe(const std::string & instanceName, uint16_t expirySeconds, StepCallback done)
{
    // The expiry is recorded before the step is answered, so it is kept even when the step then
    // fails.
    if (Commissionee * device = Find(instanceName); device != nullptr)
        device->failSafeSeconds = expirySeconds;
    CommissioningStep(instanceName, Controller::kArmFailsafe, std::move(done));
}

bool Commissionees::ReachedOverCase(const std::string & instanceName)
{
    Commissionee * device = Find(instanceName);
    return device != nullptr && device->operationalNode != nullptr;
}

// The stage is logged before the PASE check, so stagesAnswered also holds requests that were
// turned away. With PASE open, an entry in stageErrors decides the result and a stage without one
// succeeds.
CHIP_ERROR Commissionees::Answer(Commissionee & device, Controller::CommissioningStage stage)
{
    device.stagesAnswered.push_back(stage);
    if (!device.paseOpen)
        return CHIP_ERROR_NOT_CONNECTED;
    auto it = device.stageErrors.find(stage);
    return it != device.stageErrors.end() ? it->second : CHIP_NO_ERROR;
}

void Commissionees::ReadCommissioningInfo(const std::string & instanceName, InfoCallback done)
{
    Controller::ReadCommissioningInfo info;
    const CHIP_ERROR err = AnswerCommissioningInfo(instanceName, info);
    const Commissionee * device = Find(instanceName);
    // The ICD reports are passed on only with a successful read; on failure the callback gets an
    // empty list.
    done(err, info, err == CHIP_NO_ERROR && device != nullptr ? device->icdReports : std::vector<Transport::AttributeReportIB>{});
}

CHIP_ERROR Commissionees::AnswerCommissioningInfo(const std::string & instanceName, Controller::ReadCommissioningInfo & info)
{
    Commissionee * device = Find(instanceName);
    VerifyOrReturnError(device != nullptr, CHIP_ERROR_NOT_CONNECTED);
    ReturnErrorOnFailure(Answer(*device, Controller::kReadCommissioningInfo));
    info.general.breadcrumb = device->breadcrumb;
    return CHIP_NO_ERROR;
}

void Commissionees::GetAttestation(const std::string & instanceName, const ByteSpan &, AttestationCallback done)
{
    Transport::CommissioneeAttestation attestation;
    const CHIP_ERROR err = AnswerAttestation(instanceName, attestation);
    done(err, attestation);
}

CHIP_ERROR Commissionees::AnswerAttestation(const std::string & instanceName, Transport::CommissioneeAttestation & attestation)
{
    Commissionee * device = Find(instanceName);
    VerifyOrReturnError(device != nullptr, CHIP_ERROR_NOT_CONNECTED);
    ReturnErrorOnFailure(Answer(*device, Controller::kSendAttestationRequest));
    // Zero IDs in the configured attestation mean "same as the device". Setting nonzero ones makes
    // the attestation disagree with what browsing advertises.
    attestation = device->attestation;
    if (attestation.vendorId == 0)
        attestation.vendorId = device->vendorId;
    if (attestation.productId == 0)
        attestation.productId = device->productId;
    return CHIP_NO_ERROR;
}

void Commissionees::GetCsrElements(const std::string & instanceName, const ByteSpan & csrNonce, CsrCallback done)
{
    std::vector<uint8_t> elements;
    const CHIP_ERROR err = AnswerCsr(instanceName, csrNonce, elements);
    done(err, elements);
}

CHIP_ERROR Commissionees::AnswerCsr(const std::string & instanceName, const ByteSpan & csrNonce, std::vector<uint8_t> & csrElements)
{
    Commissionee * device = Find(instanceName);
    VerifyOrReturnError(device != nullptr, CHIP_ERROR_NOT_CONNECTED);
    ReturnErrorOnFailure(Answer(*device, Controller::kSendOpCertSigningRequest));

    auto key = std::make_unique<Crypto::P256Keypair>();
    ReturnErrorOnFailure(key->Initialize(Crypto::ECPKeyTarget::ECDSA));
    std::vector<uint8_t> csr(1024);
    size_t csrLength = csr.size();
    ReturnErrorOnFailure(key->NewCertificateSigningRequest(csr.data(), csrLength));
    // The key is kept only once its CSR has been produced, and a repeated request replaces the
    // earlier key for that name.
    mOperationalKeys[instanceName] = std::move(key);

    // The 32 spare bytes cover the TLV framing. A CSR under 256 bytes and a 32-byte nonce need 8:
    // one to open the structure, three for each byte string's control, tag and length, and one to
    // close it. The final resize trims the rest.
    csrElements.assign(csrLength + csrNonce.size() + 32, 0);
    TLV::TLVWriter writer;
    writer.Init(csrElements.data(), csrElements.size());
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), ByteSpan(csr.data(), csrLength)));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(2), csrNonce));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    csrElements.resize(writer.GetLengthWritten());
    return CHIP_NO_ERROR;
}

void Commissionees::AddNoc(const std::string & instanceName, const Transport::OperationalCredentials & credentials, StepCallback done)
{
    done(AnswerNoc(instanceName, credentials));
}

CHIP_ERROR Commissionees::AnswerNoc(const std::string & instanceName, const Transport::OperationalCredentials & credentials)
{
    Commissionee * device = Find(instanceName);
    VerifyOrReturnError(device != nullptr, CHIP_ERROR_NOT_CONNECTED);
    ReturnErrorOnFailure(Answer(*device, Controller::kSendNOC));
    // Checked after Answer, so the stage is logged and a configured error takes precedence over
    // missing certificates.
    VerifyOrReturnError(!credentials.noc.empty() && !credentials.rcac.empty(), CHIP_ERROR_INVALID_ARGUMENT);
    CommissioneeFabric fabric;
    fabric.fabricId           = credentials.fabricId;
    fabric.nodeId             = credentials.nodeId;
    fabric.compressedFabricId = credentials.compressedFabricId;
    fabric.noc                = credentials.noc;
    fabric.rcac               = credentials.rcac;
    if (device->operationalNode != nullptr)
    {
        FabricEntry entry;
        entry.fabricId           = credentials.fabricId;
        entry.compressedFabricId = credentials.compressedFabricId;
        entry.nodeId             = credentials.nodeId;
        // The index is kept because EraseFabrics needs it to take the same fabric off the node
        // again.
        fabric.operationalIndex  = device->operationalNode->AddFabric(entry);
    }
    device->fabrics.push_back(std::move(fabric));
    // Breadcrumb 1 marks a NOC that was added but not completed; a successful
    // CommissioningComplete sets it back to 0.
    SetBreadcrumb(*device, 1);
    return CHIP_NO_ERROR;
}

void Commissionees::CommissioningStep(const std::string & instanceName, Controller::CommissioningStage stage, StepCallback done)
{
    done(AnswerStep(instanceName, stage));
}

CHIP_ERROR Commissionees::AnswerStep(const std::string & instanceName, Controller::CommissioningStage stage)
{
    Commissionee * device = Find(instanceName);
    VerifyOrReturnError(device != nullptr, CHIP_ERROR_NOT_CONNECTED);
    const CHIP_ERROR err = Answer(*device, stage);
    // CommissioningComplete commits the fabric, and may do so even when it
    // answers a failure; only a success disarms the fail-safe's Breadcrumb.
    if (stage == Controller::kSendComplete && device->paseOpen && !device->fabrics.empty() &&
        (err == CHIP_NO_ERROR || device->commitsOnFailedComplete))
    {
        for (CommissioneeFabric & fabric : device->fabrics)
            fabric.committed = true;
        device->windowOpen = false;
        if (err == CHIP_NO_ERROR)
            SetBreadcrumb(*device, 0);
    }
    return err;
}

void Commissionees::RemoveFabric(CompressedFabricId compressedFabricId, NodeId nodeId, StepCallback done)
{
    done(AnswerRemoveFabric(compressedFabricId, nodeId));
}

CHIP_ERROR Commissionees::AnswerRemoveFabric(CompressedFabricId compressedFabricId, NodeId nodeId)
{
    Commissionee * device = FindOperational(compressedFabricId, nodeId);
    // An unknown identity and an offline device give the same timeout, since a caller could not
    // tell them apart over a network.
    VerifyOrReturnError(device != nullptr && device->online, CHIP_ERROR_TIMEOUT);
    EraseFabrics(*device, [&](const CommissioneeFabric & f) { return f.compressedFabricId == compressedFabricId && f.nodeId == nodeId; });
    return CHIP_NO_ERROR;
}

void Commissionees::OpenCommissioningWindow(CompressedFabricId compressedFabricId, NodeId nodeId, uint32_t passcode,
                                            uint16_t discriminator, uint16_t timeoutSeconds, uint32_t, WindowCallback done)
{
    Commissionee * device = FindOperational(compressedFabricId, nodeId);
    if (device == nullptr || !device->online)
        return done(CHIP_ERROR_TIMEOUT, 0, 0);
    OpenWindow(*device, passcode, discriminator);
    // The timeout is only stored; no timer is started here. The PASE state and existing fabrics
    // are left alone, so a device can be commissioned again while keeping its current fabrics.
    device->windowTimeoutSeconds = timeoutSeconds;
    done(CHIP_NO_ERROR, device->vendorId, device->productId);
}

} // namespace sim
} // namespace chip
