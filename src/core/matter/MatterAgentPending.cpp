// Operations of the agent whose behaviour is not in place yet answer failure.
#include "core/matter/MatterAgent.h"

// The outcome is value-initialised and neither argument is read, so the setup code is not logged
// or passed on.
matter::core::PairingOutcome MatterAgent::PairDevice(uint64_t nodeId, const std::string & setupCode)
{
    return {};
}

// The pair comes back as false with an empty string, so the flag alone reports the failure and
// there is no error text to show.
std::pair<bool, std::string> MatterAgent::PairDeviceOnNetworkWithError(uint64_t nodeId, uint32_t setupPinCode)
{
    return {};
}

bool MatterAgent::UnpairDevice(uint64_t nodeId)
{
    return false;
}

// The raw string literal keeps the quotes unescaped. The text is a valid JSON object, so a caller
// can parse it as it would a real reply and test for the "error" key; there is no "status" key
// beside it.
std::string MatterAgent::OpenCommissioningWindow(uint64_t nodeId, uint16_t timeout)
{
    return R"({"error":"not available"})";
}

// No argument is examined, so forceShortCode and allowInvalidPayload make no difference to the
// reply.
std::string MatterAgent::GenerateManualCode(const std::string & existingPayload, uint16_t discriminator, uint32_t setupPinCode, uint8_t version, uint16_t vendorId, uint16_t productId, uint8_t commissioningMode, bool forceShortCode, bool allowInvalidPayload)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::GetCommissioningInfo() const
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::GetControllerCertificates() const
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::GetCommissionerRootCertificate() const
{
    return R"({"error":"not available"})";
}

// Braces value-initialise the result, so its members hold their defaults and describe no actual
// fabric.
matter::core::FabricStatus MatterAgent::GetFabricStatus() const
{
    return {};
}

std::string MatterAgent::Sha256Hex(const std::string & data) const
{
    return R"({"error":"not available"})";
}

matter::core::StorageExport MatterAgent::ExportStorage()
{
    return {};
}

// The entries and the declared identity are not compared or stored, and force does not change
// that.
matter::core::StorageImportResult MatterAgent::ImportStorage(const matter::core::StorageEntries & entries, const matter::core::FabricIdentity & declared, bool force)
{
    return {};
}

matter::core::StorageImportResult MatterAgent::InitializeStorage(bool force)
{
    return {};
}

// The list is not walked, so an empty one gets the same reply as a full one, and appRegistrations_
// is not changed.
std::string MatterAgent::RegisterDevices(const std::string & app, const std::vector<uint64_t> & nodeIds)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::UnregisterDevices(const std::string & app, const std::vector<uint64_t> & nodeIds)
{
    return R"({"error":"not available"})";
}

// False comes back with no entry recorded, no discovery tried and no thread started.
bool MatterAgent::RegisterSingleNodeForPairing(const std::string & app, uint64_t nodeId, bool skipSubscription)
{
    return false;
}

void MatterAgent::UnregisterDeviceFromAllApps(uint64_t nodeId)
{
    
}

// DetectAndSubscribe asks this before subscribing and again after a failed subscription. False
// stops it at the first question, and at the second it keeps the retry loop from starting.
bool MatterAgent::IsNodeRegistered(uint64_t nodeId) const
{
    return false;
}

bool MatterAgent::IsDeviceOnline(uint64_t nodeId) const
{
    return false;
}

// The per-app overload does not look at the app name, so it agrees with the overload above.
bool MatterAgent::IsDeviceOnline(const std::string & app, uint64_t nodeId) const
{
    return false;
}

// An empty initialiser gives the enumeration's zero value, whatever status that is; it is not a
// finding about the node.
MatterAgent::DeviceStatus MatterAgent::GetDeviceStatus(uint64_t nodeId) const
{
    return {};
}

bool MatterAgent::IsNodeEndpointDiscovered(uint64_t nodeId) const
{
    return false;
}

// A value-initialised time point is the clock's epoch, not the present, so it does not make the
// node look recently seen.
MatterAgent::SteadyTimePoint MatterAgent::GetDeviceLastSeenOnMdns(uint64_t nodeId) const
{
    return {};
}

void MatterAgent::UpdateDeviceLastSeenOnMdns(uint64_t nodeId)
{
    
}

// An empty list reads the same for an unknown app as for an app that has no nodes.
std::vector<uint64_t> MatterAgent::GetRegisteredNodeIds(const std::string & app) const
{
    return {};
}

std::vector<matter::core::EndpointClusterInfo> MatterAgent::GetRegisteredDeviceEndpointClusters(const std::string & app, uint64_t nodeId) const
{
    return {};
}

std::string MatterAgent::GetDeviceList() const
{
    return R"({"error":"not available"})";
}

bool MatterAgent::UpdateDeviceIPs(uint64_t nodeId, const std::string & ipv4, const std::string & ipv6)
{
    return false;
}

// The pairing code calls this just before StartSetupRetryLoop. It returns nothing, so a caller
// cannot learn from it whether a status changed.
void MatterAgent::UpdateDeviceOnlineStatus(uint64_t nodeId, DeviceStatus newStatus)
{
    
}

void MatterAgent::CheckAndMarkDeviceOffline(uint64_t nodeId)
{
    
}

bool MatterAgent::HasWildcardSubscription(uint64_t nodeId) const
{
    return false;
}

bool MatterAgent::HasPendingSubscription(uint64_t nodeId) const
{
    return false;
}

size_t MatterAgent::GetActiveCaseSessionCount() const
{
    return 0;
}

// The command and write methods from here on answer false at once: they send nothing and do not
// check the node, the endpoint or the value ranges.
bool MatterAgent::SendOnOffOn(uint64_t nodeId, uint16_t endpointId)
{
    return false;
}

bool MatterAgent::SendOnOffOff(uint64_t nodeId, uint16_t endpointId)
{
    return false;
}

bool MatterAgent::SendOnOffToggle(uint64_t nodeId, uint16_t endpointId)
{
    return false;
}

bool MatterAgent::SendLevelControlMoveToLevel(uint64_t nodeId, uint16_t endpointId, uint8_t level, uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride)
{
    return false;
}

bool MatterAgent::SendLevelControlMoveToLevelWithOnOff(uint64_t nodeId, uint16_t endpointId, uint8_t level, uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride)
{
    return false;
}

// Mireds are a million divided by the colour temperature in kelvin, so 250 stands for 4000 K;
// larger numbers mean warmer light.
bool MatterAgent::SendColorControlMoveToColorTemperature(uint64_t nodeId, uint16_t endpointId, uint16_t colorTemperatureMireds, uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride)
{
    return false;
}

bool MatterAgent::SendColorControlMoveToHueAndSaturation(uint64_t nodeId, uint16_t endpointId, uint8_t hue, uint8_t saturation, uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride)
{
    return false;
}

// The PIN is taken by reference and not read, so it is neither logged nor kept.
bool MatterAgent::SendDoorLockLockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode)
{
    return false;
}

bool MatterAgent::SendDoorLockUnlockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode)
{
    return false;
}

bool MatterAgent::SendWindowCoveringUpOrOpen(uint64_t nodeId, uint16_t endpointId)
{
    return false;
}

bool MatterAgent::SendWindowCoveringDownOrClose(uint64_t nodeId, uint16_t endpointId)
{
    return false;
}

bool MatterAgent::SendWindowCoveringStopMotion(uint64_t nodeId, uint16_t endpointId)
{
    return false;
}

bool MatterAgent::SendWindowCoveringGoToLiftValue(uint64_t nodeId, uint16_t endpointId, uint16_t liftValue)
{
    return false;
}

// The unit is a hundredth of a percent, so 5000 means 50.00 % and 10000 means 100.00 %.
bool MatterAgent::SendWindowCoveringGoToLiftPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t liftPercent100ths)
{
    return false;
}

bool MatterAgent::SendWindowCoveringGoToTiltValue(uint64_t nodeId, uint16_t endpointId, uint16_t tiltValue)
{
    return false;
}

bool MatterAgent::SendWindowCoveringGoToTiltPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t tiltPercent100ths)
{
    return false;
}

bool MatterAgent::SendSmokeCoAlarmSelfTestRequest(uint64_t nodeId, uint16_t endpointId)
{
    return false;
}

bool MatterAgent::SendThermostatSetpointRaiseLower(uint64_t nodeId, uint16_t endpointId, uint8_t mode, int8_t amount)
{
    return false;
}

bool MatterAgent::WriteThermostatSystemMode(uint64_t nodeId, uint16_t endpointId, uint8_t systemMode)
{
    return false;
}

// Setpoints are in hundredths of a degree Celsius, so 2150 means 21.50 °C; the signed type leaves
// room for values below zero.
bool MatterAgent::WriteThermostatOccupiedHeatingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint)
{
    return false;
}

bool MatterAgent::WriteThermostatOccupiedCoolingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint)
{
    return false;
}

bool MatterAgent::SendOperationalCredentialsRemoveFabric(uint64_t nodeId, uint16_t endpointId, uint8_t fabricIndex)
{
    return false;
}

bool MatterAgent::SendAdministratorCommissioningRevokeCommissioning(uint64_t nodeId)
{
    return false;
}

bool MatterAgent::SendIdentifyIdentify(uint64_t nodeId, uint16_t endpointId, uint16_t identifyTime)
{
    return false;
}

// The value is not stored, so the attributes that a cached ReadDeviceStatus reports do not change
// through this call.
void MatterAgent::UpdateEndpointAttribute(uint64_t nodeId, uint16_t endpointId, const std::string & attributeKey, const nlohmann::json & value)
{
    
}

void MatterAgent::UpdateNestedAttribute(uint64_t nodeId, uint16_t endpointId, const std::string & parentKey, const std::string & childKey, const nlohmann::json & value)
{
    
}

// DetectAndSubscribe passes true for immediate when it marks a node Online; here neither value
// queues an event.
void MatterAgent::QueueStatusEvent(uint64_t nodeId, bool immediate)
{
    
}

void MatterAgent::StartEventDispatcher()
{
    
}

// With nothing started by StartEventDispatcher there is no thread to join, so the two can be
// called in either order and repeatedly.
void MatterAgent::StopEventDispatcher()
{
    
}

void MatterAgent::OnAppConnected(const std::string & app)
{
    
}

void MatterAgent::OnAppDisconnected(const std::string & app)
{
    
}

std::string MatterAgent::ReadMatterInfo(uint64_t nodeId)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::ReadThreadTopology(uint64_t nodeId)
{
    return R"({"error":"not available"})";
}

// Returns without waiting, so timeoutSeconds has no effect and 0 is not replaced by a default.
std::string MatterAgent::ReadAttribute(uint64_t nodeId, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId, bool fabricFiltered, uint16_t timeoutSeconds)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::ReadDoorLockState(uint64_t nodeId, uint16_t endpointId)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::ReadDeviceStatus(uint64_t nodeId, bool fresh)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::ReadBasicInformationBatch(uint64_t nodeId, uint16_t endpointId)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::ReadNetworkInterfaces(uint64_t nodeId, uint16_t endpointId)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::ReadUpTime(uint64_t nodeId, uint16_t endpointId)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::ReadDeviceTypeList(uint64_t nodeId, uint16_t endpointId)
{
    return R"({"error":"not available"})";
}

std::string MatterAgent::ReadCurrentLevel(uint64_t nodeId, uint16_t endpointId)
{
    return R"({"error":"not available"})";
}

std::vector<matter::core::ActiveIdentify> MatterAgent::GetActiveIdentifies()
{
    return {};
}

void MatterAgent::RecordIdentifyReport(uint64_t nodeId, uint16_t identifyTimeSeconds)
{
    
}

// False sends DetectAndSubscribe down its failure path, where a node that is still registered is
// marked Unavailable and gets a retry loop.
bool MatterAgent::SubscribeNodeWildcard(uint64_t nodeId)
{
    return false;
}

void MatterAgent::ShutdownWildcardSubscription(uint64_t nodeId)
{
    
}

void MatterAgent::UpdateNetworkInterfaces(uint64_t nodeId, const nlohmann::json & interfaces, bool notify)
{
    
}

void MatterAgent::RequestNetworkInterfacesRefresh(uint64_t nodeId)
{
    
}

// False makes RegisterSingleNodeForPairing use up its three attempts and two pauses before it
// turns to the retry loop.
bool MatterAgent::DiscoverAndPopulateEndpointsIfNeeded(uint64_t nodeId)
{
    return false;
}

void MatterAgent::RequestEndpointRediscovery(uint64_t nodeId)
{
    
}

void MatterAgent::SubscribeSequentially(const std::string & app, const std::vector<uint64_t> & nodeIds)
{
    
}

// As the body of a registration thread this returns at once, and the thread ends with it.
void MatterAgent::DetectAndSubscribe(uint64_t nodeId)
{
    
}

void MatterAgent::LogDetailedAppRegistrations(const std::string & context) const
{
    
}

void MatterAgent::StartSetupRetryLoop(uint64_t nodeId)
{
    
}

void MatterAgent::StopSetupRetryLoop(uint64_t nodeId)
{
    
}

void MatterAgent::StopAllSetupRetryLoops()
{
    
}

void MatterAgent::ResetSetupRetryBackoff(uint64_t nodeId)
{
    
}

void MatterAgent::StartEndpointDiscoveryThread()
{
    
}

void MatterAgent::StopEndpointDiscoveryThread()
{
    
}

// An empty duration is 0 ms, so a wait based on it adds no delay.
std::chrono::milliseconds MatterAgent::StatusDebounceDelay() const
{
    return {};
}

// An empty initialiser yields JSON null here, not an empty object, so a caller should test the
// type before looking up keys.
nlohmann::json MatterAgent::BuildStatusEvent(uint64_t nodeId, const DeviceEndpointInfo & info) const
{
    return {};
}

void MatterAgent::DispatchPendingEvents()
{
    
}

// An empty vector means nothing is due, whatever time is passed in.
std::vector<MatterAgent::QueuedEvent> MatterAgent::TakeDueEvents(SteadyTimePoint now)
{
    return {};
}

void MatterAgent::DeliverStatusEvents(const std::vector<QueuedEvent> & events)
{
    
}

// The delivered flag is not written, so a caller must give it a value before the call if it reads
// it afterwards.
bool MatterAgent::CallEventDispatchCallback(const std::string & app, const nlohmann::json & event, bool & delivered)
{
    return false;
}

bool MatterAgent::CommandSenderAvailable() const
{
    return false;
}

// False is also the answer for a device that is switched off, so this result cannot tell an off
// state from an unknown one.
bool MatterAgent::CurrentOnOff(uint64_t nodeId, uint16_t endpointId) const
{
    return false;
}

std::string MatterAgent::DeviceReaderMissingReply()
{
    return R"({"error":"not available"})";
}
