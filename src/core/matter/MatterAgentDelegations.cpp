// The pairing, commissioning and fabric-storage requests the agent hands to
// the commissioner unchanged, with the fixed replies for a commissioner that
// is not up.
#include "core/matter/MatterAgent.h"

#include "core/matter/ErrorReply.h"
#include "core/matter/ManualPairingCode.h"
#include "core/matter/MatterCommissioner.h"

namespace {

// Serves as both log text and returned error in the guards below, so the log and the caller show
// the same wording.
constexpr const char * kNotInitialized = "MatterCommissioner not initialized";

// For requests that return a string: the error travels in the same string a result would, as there
// is no separate failure flag.
std::string ErrorText(const char * error)
{
    return matter::core::ErrorReply(error);
}

} // namespace

// The log names the node only. The setup code is left out because whoever holds it can pair the
// device.
matter::core::PairingOutcome MatterAgent::PairDevice(uint64_t nodeId, const std::string & setupCode)
{
    if (!CommissionerReady())
    {
        logger_->error("MatterAgent: {}", kNotInitialized);
        // InitiationFailed, because the attempt ends here before the commissioner is called.
        return matter::core::PairingOutcome::Failure(matter::core::PairingFailureCode::InitiationFailed, kNotInitialized);
    }
    logger_->info("MatterAgent: Delegating pairing to MatterCommissioner - NodeID: {}", nodeId);
    return matterCommissioner_->PairDevice(nodeId, setupCode);
}

std::pair<bool, std::string> MatterAgent::PairDeviceOnNetworkWithError(uint64_t nodeId, uint32_t setupPinCode)
{
    if (!CommissionerReady())
    {
        logger_->error("MatterAgent: {}", kNotInitialized);
        return { false, kNotInitialized };
    }
    logger_->info("MatterAgent: Delegating onnetwork pairing to MatterCommissioner - NodeID: {}", nodeId);
    return matterCommissioner_->PairDeviceOnNetworkWithError(nodeId, setupPinCode);
}

// False covers two cases the caller cannot tell apart: the commissioner was not ready and was not
// asked, or it was asked and reported failure. In the first case this call leaves the node's
// registrations as they were.
bool MatterAgent::UnpairDevice(uint64_t nodeId)
{
    if (!CommissionerReady())
    {
        logger_->error("MatterAgent: {}", kNotInitialized);
        return false;
    }
    logger_->info("MatterAgent: Delegating unpair to MatterCommissioner for nodeId: {}", nodeId);
    // A success has already run the unpairing callback: the node is unregistered.
    return matterCommissioner_->UnpairDevice(nodeId);
}

std::string MatterAgent::OpenCommissioningWindow(uint64_t nodeId, uint16_t timeout)
{
    if (!CommissionerReady())
    {
        logger_->error("MatterAgent: {}", kNotInitialized);
        return ErrorText(kNotInitialized);
    }
    logger_->info("MatterAgent: Delegating OpenCommissioningWindow to MatterCommissioner - NodeID: {}, Timeout: {}", nodeId, timeout);
    return matterCommissioner_->OpenCommissioningWindow(nodeId, timeout);
}

// The arguments go to the free function of the same name, not to the commissioner. Readiness is
// still required first, so an agent without a ready commissioner answers with an error reply
// instead of a code.
std::string MatterAgent::GenerateManualCode(const std::string & existingPayload, uint16_t discriminator, uint32_t setupPinCode,
                                            uint8_t version, uint16_t vendorId, uint16_t productId, uint8_t commissioningMode,
                                            bool forceShortCode, bool allowInvalidPayload)
{
    if (!CommissionerReady())
        return matter::core::ErrorReply("Commissioner not initialized", { { "message", kNotInitialized } });
    return matter::core::GenerateManualCode(existingPayload, discriminator, setupPinCode, version, vendorId, productId,
                                            commissioningMode, forceShortCode, allowInvalidPayload, *logger_);
}

std::string MatterAgent::GetCommissioningInfo() const
{
    if (!CommissionerReady())
        return ErrorText(kNotInitialized);
    return matterCommissioner_->GetCommissioningInfo();
}

std::string MatterAgent::GetControllerCertificates() const
{
    if (!CommissionerReady())
        return ErrorText(kNotInitialized);
    return matterCommissioner_->GetControllerCertificates();
}

// Not ready gives an empty string, unlike the two getters above with their error reply, so the
// fixed answer cannot be mistaken for certificate text. Callers must test for empty.
std::string MatterAgent::GetCommissionerRootCertificate() const
{
    if (!CommissionerReady())
        return {};
    return matterCommissioner_->GetCommissionerRootCertificate();
}

// Asks only that the commissioner object exists and lets the fabric identity decide the rest:
// ready is set only together with an identity, and storageReadable is queried only then. Otherwise
// the caller gets the status as default-built.
matter::core::FabricStatus MatterAgent::GetFabricStatus() const
{
    matter::core::FabricStatus status;
    if (!matterCommissioner_)
        return status;
    if (const auto identity = matterCommissioner_->GetFabricIdentity())
    {
        status.ready           = true;
        status.identity        = *identity;
        status.storageReadable = matterCommissioner_->StorageReadable();
    }
    return status;
}

// A static call, so hashing works even when there is no commissioner object.
std::string MatterAgent::Sha256Hex(const std::string & data) const
{
    return MatterCommissioner::Sha256Hex(data);
}

// Tests for the object, not CommissionerReady(), as do the two requests below. For a commissioner
// that exists but is not ready, the answer is therefore its own.
matter::core::StorageExport MatterAgent::ExportStorage()
{
    if (!matterCommissioner_)
    {
        matter::core::StorageExport result;
        result.outcome = matter::core::StorageOutcome::NotReady;
        result.error   = kNotInitialized;
        return result;
    }
    return matterCommissioner_->ExportStorage();
}

matter::core::StorageImportResult MatterAgent::ImportStorage(const matter::core::StorageEntries & entries,
                                                             const matter::core::FabricIdentity & declared, bool force)
{
    // Returned before the commissioner is called, so this request has changed no stored entry. The
    // error text, not the outcome, names the cause.
    if (!matterCommissioner_)
    {
        matter::core::StorageImportResult result;
        result.outcome = matter::core::StorageOutcome::WriteFailed;
        result.error   = "MatterCommissioner not available";
        return result;
    }
    return matterCommissioner_->ImportStorage(entries, declared, force);
}

matter::core::StorageImportResult MatterAgent::InitializeStorage(bool force)
{
    if (!matterCommissioner_)
    {
        matter::core::StorageImportResult result;
        result.outcome = matter::core::StorageOutcome::WriteFailed;
        result.error   = "MatterCommissioner not available";
        return result;
    }
    return matterCommissioner_->InitializeStorage(force);
}

