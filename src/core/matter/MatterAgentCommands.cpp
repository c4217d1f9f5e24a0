// The command facade: every command and attribute write goes to the command
// sender; on/off, level and colour commands first write the value the device
// will report into every registering application's cache and queue a status
// event, so applications see the new state at once. Nothing is rolled back on
// failure: the device's next report settles the cache. A value the device
// accepted but no report confirms (a level sent to a light that is off) is
// read back once the command's transition should have ended.
#include "core/matter/MatterAgent.h"

#include "core/matter/ControllableClusters.h"
#include "core/matter/MatterCommandSender.h"
#include "core/matter/MatterDeviceReader.h"
#include "core/subscriptions/MatterSubscriptions.h"

#include <algorithm>

#include <stdexcept>

namespace {

using matter::clusters::COLOR_CONTROL_CLUSTER_ID;
using matter::clusters::LEVEL_CONTROL_CLUSTER_ID;
using matter::clusters::ON_OFF_CLUSTER_ID;

// Where the subscribed-attribute table keeps the attributes these commands
// change, so that the optimistic value sits where the device's report lands.
struct OptimisticKeys
{
    // The on/off and level keys are used directly in an endpoint's attributes object.
    std::string onOff;
    std::string currentLevel;
    // Names the object inside the attributes that holds the three colour values below; those keys
    // mean nothing without it.
    std::string colorGroup;
    std::string colorTemperature;
    std::string currentHue;
    std::string currentSaturation;
};

// The table's row of one attribute of the generated cluster code (its `TypeInfo`).
template <typename Attribute>
const AttributeConfig & TableRow(const std::vector<AttributeConfig> & rows)
{
    // The returned pointer refers into `rows`, and so does the reference handed back, so the table
    // has to outlive its use. The only caller copies the strings out at once.
    const AttributeConfig * row = MatterSubscriptions::FindAttributeConfig(rows, Attribute::GetClusterId(), Attribute::GetAttributeId());
    // A missing row would otherwise mean writing the optimistic value under a made-up key that no
    // report would ever overwrite, so the lookup fails loudly instead.
    if (row == nullptr)
        throw std::logic_error("subscribed-attribute table lacks a row the command facade writes");
    return *row;
}

// Builds the key set on first use and returns the same object afterwards. C++ makes the
// initialisation of a local static thread-safe, so commands on several threads may call this
// without a lock. If a row is missing, the exception leaves the static uninitialised and the next
// call tries again.
const OptimisticKeys & Keys()
{
    static const OptimisticKeys keys = [] {
        using MS        = MatterSubscriptions;
        namespace Color = chip::app::Clusters::ColorControl::Attributes;
        // The hue row supplies the group name for all the colour attributes. Colour temperature
        // and saturation are written under that same group, so the three rows have to share it in
        // the table.
        const AttributeConfig & hue = TableRow<Color::CurrentHue::TypeInfo>(MS::COLORCONTROL_CONFIG);
        return OptimisticKeys{
            TableRow<chip::app::Clusters::OnOff::Attributes::OnOff::TypeInfo>(MS::ONOFF_CONFIG).storageKey,
            TableRow<chip::app::Clusters::LevelControl::Attributes::CurrentLevel::TypeInfo>(MS::LEVELCONTROL_CONFIG).storageKey,
            hue.GroupKey(),
            TableRow<Color::ColorTemperatureMireds::TypeInfo>(MS::COLORCONTROL_CONFIG).storageKey,
            hue.storageKey,
            TableRow<Color::CurrentSaturation::TypeInfo>(MS::COLORCONTROL_CONFIG).storageKey,
        };
    }();
    return keys;
}

// Hands `visit` the attribute object (made one if it was not) of the node's
// endpoint `endpointId` in every registering application's entry. The caller
// holds the registration lock.
template <typename Registrations, typename Visit>
void ForEachCachedEndpoint(Registrations & registrations, uint64_t nodeId, uint16_t endpointId, Visit && visit)
{
    for (auto & [app, registration] : registrations)
    {
        // An application that does not hold this node is skipped, and neither a device nor an
        // endpoint is created here. Only an endpoint entry that already exists receives an
        // optimistic value.
        const auto it = registration.devices.find(nodeId);
        if (it == registration.devices.end())
            continue;
        for (auto & endpoint : it->second.endpointClusters)
        {
            if (endpoint.endpointId != endpointId)
                continue;
            // String indexing in nlohmann::json throws on values such as numbers or arrays, so the
            // visitor is guaranteed an object to write into.
            if (!endpoint.attributes.is_object())
                endpoint.attributes = nlohmann::json::object();
            visit(app, endpoint.attributes);
        }
    }
}

} // namespace

// Runs `send` while the values in `keys` wait for a device report. Each key gets a due time before
// the command goes out; a report removes it through NoteReported, and what is still there when its
// time comes is read back by ConfirmationLoop. Callers write the optimistic values first, so that
// a report arriving during the send overwrites them and not the other way round. Returns what
// `send` returned, and lets its exceptions through after dropping the expectations.
bool MatterAgent::SendConfirmed(uint64_t nodeId, uint16_t endpointId, const std::vector<CacheKey> & keys, uint16_t transitionTime,
                                const std::function<bool()> & send)
{
    // 0xFFFF asks for the device's own default transition; its reports follow.
    const auto transition = std::chrono::milliseconds(transitionTime == 0xFFFF ? 0 : transitionTime * 100);
    // The transition time counts tenths of a second: 25 gives 2500 ms, so the read-back is due 2.5
    // s plus the grace period from now. The largest ordinary value, 65534, gives 6,553,400 ms,
    // which fits an int. Reading earlier could catch the light halfway through its transition.
    const SteadyTimePoint due = Now() + transition + timings_.optimisticConfirmationGrace;
    bool startLoop            = false;
    {
        // The expectations are stored before sending because the report may arrive while `send` is
        // still running. Stored afterwards, they would miss that report and cause a needless
        // read-back. A newer command for the same key replaces the older due time.
        std::lock_guard<std::mutex> lock(expectedReportsMutex_);
        for (const auto & [group, key] : keys)
            expectedReports_[{ nodeId, endpointId, group, key }] = due;
    }
    const auto forget = [&] {
        std::lock_guard<std::mutex> lock(expectedReportsMutex_);
        for (const auto & [group, key] : keys)
            expectedReports_.erase({ nodeId, endpointId, group, key });
    };
    bool sent = false;
    try
    {
        // Called without holding the mutex, since NoteReported needs it to take in reports that
        // arrive during the command.
        sent = send();
    }
    catch (...)
    {
        // A loop already running for this endpoint would otherwise pick up the keys and read back
        // values for a command that ended in an exception.
        forget();
        throw;
    }
    // A failed command keeps its optimistic values until the next report, as before.
    if (!sent)
    {
        forget();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(expectedReportsMutex_);
        // The set holds the endpoints that have a running loop, so `second` is true only if none
        // runs for this one. A second command during a long transition therefore adds its keys to
        // the loop in progress instead of starting another thread.
        startLoop = confirmationLoops_.insert({ nodeId, endpointId }).second;
    }
    // The thread is started after the mutex is released. If the report has already removed the
    // keys, the new loop finds nothing to wait for and ends on its first pass.
    if (startLoop)
        StartRegistrationThread([this, nodeId, endpointId] { ConfirmationLoop(nodeId, endpointId); });
    return true;
}

// Cancels the pending read-back of one value. Erasing a key that is not expected does nothing, so
// it can be called for every report, whether or not a command preceded it.
void MatterAgent::NoteReported(uint64_t nodeId, uint16_t endpointId, const CacheKey & key)
{
    std::lock_guard<std::mutex> lock(expectedReportsMutex_);
    expectedReports_.erase({ nodeId, endpointId, key.first, key.second });
}

// Thread body that watches the expected reports of one endpoint until none is left or the agent
// shuts down. Each pass takes out the overdue keys, reads them back together, and otherwise sleeps
// towards the nearest due time.
void MatterAgent::ConfirmationLoop(uint64_t nodeId, uint16_t endpointId)
{
    const auto ours = [&](const auto & entry) {
        return std::get<0>(entry.first) == nodeId && std::get<1>(entry.first) == endpointId;
    };
    while (!ShuttingDown())
    {
        // One time is used for the whole pass, so the due checks and the wait computed from `next`
        // agree with each other.
        const SteadyTimePoint now = Now();
        std::vector<CacheKey> due;
        std::optional<SteadyTimePoint> next;
        {
            std::lock_guard<std::mutex> lock(expectedReportsMutex_);
            // The map is ordered by node, endpoint, group and key, and an empty string sorts
            // before any other. The search therefore lands on the first entry of this endpoint,
            // and `ours` ends the scan at the first entry belonging to another.
            for (auto it = expectedReports_.lower_bound({ nodeId, endpointId, std::string(), std::string() });
                 it != expectedReports_.end() && ours(*it);)
            {
                // With `now` at 1000 ms and entries due at 900 and 1400 ms, the first moves to
                // `due` and the second becomes `next`. Hue and saturation of one command share a
                // due time, so if neither was reported they are collected in the same pass and
                // need one read.
                if (it->second <= now)
                {
                    due.emplace_back(std::get<2>(it->first), std::get<3>(it->first));
                    // Removed before the read, so each expectation leads to at most one read-back
                    // even if the device cannot be reached.
                    it = expectedReports_.erase(it);
                    continue;
                }
                next = next ? std::min(*next, it->second) : it->second;
                ++it;
            }
            if (due.empty() && !next)
            {
                // Checking for remaining work and signing off happen under one lock. A command
                // that still finds this endpoint in the set can rely on the loop scanning again;
                // one that comes later finds it gone and starts a new loop. Splitting the two
                // steps could leave a key with nobody watching it.
                confirmationLoops_.erase({ nodeId, endpointId });
                return;
            }
        }
        if (!due.empty())
        {
            // Runs without the expectation mutex, so commands and reports go on during the read.
            // The next pass starts with a fresh time, because the read may have taken long enough
            // for other keys to fall due.
            ReadBackCachedValues(nodeId, endpointId, due);
            continue;
        }
        // The cast drops fractions, so 0.4 ms would become 0 and make the loop spin; the lower
        // bound of 1 ms prevents that. With 1400 ms to go it sleeps 50 ms and scans again, which
        // lets it notice an earlier due time from a new command, or that a report has removed the
        // last key.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now);
        if (!SleepUnlessShuttingDown(std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(50))))
            break;
    }
    // Reached on shutdown, either from the loop condition or from an interrupted sleep.
    // Expectations still pending are not read back.
    std::lock_guard<std::mutex> lock(expectedReportsMutex_);
    confirmationLoops_.erase({ nodeId, endpointId });
}

// Reads the endpoint from the device and corrects those of `keys` whose value differs from the
// cache. Other attributes that the read returns are not written here. Must be called without the
// registration mutex, which it takes itself, as do the update methods it calls.
void MatterAgent::ReadBackCachedValues(uint64_t nodeId, uint16_t endpointId, const std::vector<CacheKey> & keys)
{
    // Finds a value by its group and key, where an empty group means the attributes object itself.
    // Returns null if a level is missing or not an object. The `contains` checks are required:
    // indexing a const nlohmann::json with an absent key is undefined behaviour.
    const auto valueIn = [](const nlohmann::json & attributes, const CacheKey & key) -> const nlohmann::json * {
        const nlohmann::json * holder = &attributes;
        if (!key.first.empty())
        {
            if (!attributes.is_object() || !attributes.contains(key.first))
                return nullptr;
            holder = &attributes[key.first];
        }
        if (!holder->is_object() || !holder->contains(key.second))
            return nullptr;
        return &(*holder)[key.second];
    };
    matter::core::EndpointClusterInfo endpoint;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        if (const DeviceEndpointInfo * entry = FindFirstEntry(nodeId))
            for (const auto & candidate : entry->endpointClusters)
                if (candidate.endpointId == endpointId)
                {
                    // Works on a copy so that the slow device read below does not hold the
                    // registration mutex, and so that changes to the registrations meanwhile
                    // cannot invalidate it.
                    endpoint = candidate;
                    found    = true;
                    break;
                }
    }
    // If the node or endpoint has left the registrations since the command, there is no cache
    // entry to correct.
    if (!found || !matterDeviceReader_)
        return;
    // Keeps the cached values for comparison, then clears them in the copy. Without the reset, a
    // read that delivered nothing would leave the old values in place and look like a success.
    const nlohmann::json cached = endpoint.attributes;
    endpoint.attributes         = nullptr;
    logger_->info("MatterAgent: No report confirmed the cached values of node {} endpoint {} - reading them back", nodeId, endpointId);
    matterDeviceReader_->ReadInitialEndpointStatus(nodeId, endpoint);
    if (!endpoint.attributes.is_object())
    {
        logger_->warn("MatterAgent: Reading back node {} endpoint {} failed; its cached values stay until a report", nodeId, endpointId);
        return;
    }
    bool changed = false;
    for (const CacheKey & key : keys)
    {
        // A value absent from the answer proves nothing about the device, so the cached one stays.
        const nlohmann::json * fresh = valueIn(endpoint.attributes, key);
        if (fresh == nullptr)
            continue;
        const nlohmann::json * held = valueIn(cached, key);
        // The device confirmed the optimistic value, so there is nothing to write and this key
        // causes no status event.
        if (held != nullptr && *held == *fresh)
            continue;
        logger_->info("MatterAgent: Node {} endpoint {} holds {}{}{}={}, not the {} the cache expected", nodeId, endpointId, key.first,
                      key.first.empty() ? "" : ".", key.second, fresh->dump(), held != nullptr ? held->dump() : "null");
        // The comparison used one registration entry, but the correction goes to every application
        // that holds the endpoint.
        if (key.first.empty())
            UpdateEndpointAttribute(nodeId, endpointId, key.second, *fresh);
        else
            UpdateNestedAttribute(nodeId, endpointId, key.first, key.second, *fresh);
        changed = true;
    }
    // One event covers all corrected keys. It is queued after the last write, so it does not
    // announce a half-corrected state.
    if (changed)
        QueueStatusEvent(nodeId, true);
}

// Every command method calls this before using the sender pointer, and before any optimistic
// write, so that without a sender the cache keeps its old values.
bool MatterAgent::CommandSenderAvailable() const
{
    if (matterCommandSender_)
        return true;
    logger_->error("MatterCommandSender not available");
    return false;
}

// Writes one top-level attribute for every application that holds the endpoint. It locks the
// registration mutex, which is not recursive, so the caller must not hold it.
void MatterAgent::UpdateEndpointAttribute(uint64_t nodeId, uint16_t endpointId, const std::string & attributeKey,
                                          const nlohmann::json & value)
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    ForEachCachedEndpoint(appRegistrations_, nodeId, endpointId, [&](const std::string & app, nlohmann::json & attributes) {
        attributes[attributeKey] = value;
        logger_->debug("Optimistically updated device {} endpoint {} attribute {}={} for app {}", nodeId, endpointId, attributeKey,
                       value.dump(), app);
    });
}

void MatterAgent::UpdateNestedAttribute(uint64_t nodeId, uint16_t endpointId, const std::string & parentKey,
                                        const std::string & childKey, const nlohmann::json & value)
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    ForEachCachedEndpoint(appRegistrations_, nodeId, endpointId, [&](const std::string & app, nlohmann::json & attributes) {
        // Indexing creates a null entry if the group is missing. The check below turns that, or
        // any other non-object, into an empty object; a group that already exists keeps its other
        // members, so writing the hue leaves the saturation alone.
        nlohmann::json & group = attributes[parentKey];
        if (!group.is_object())
            group = nlohmann::json::object();
        group[childKey] = value;
        logger_->debug("Optimistically updated device {} endpoint {} nested attribute {}.{}={} for app {}", nodeId, endpointId, parentKey,
                       childKey, value.dump(), app);
    });
}

// Reads the on/off state from the cache, not from the device. An unknown node, an unknown
// endpoint, a missing attribute and a non-boolean value all count as off.
bool MatterAgent::CurrentOnOff(uint64_t nodeId, uint16_t endpointId) const
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    const DeviceEndpointInfo * entry = FindFirstEntry(nodeId);
    if (entry == nullptr)
        return false;
    for (const auto & endpoint : entry->endpointClusters)
    {
        if (endpoint.endpointId != endpointId)
            continue;
        if (endpoint.attributes.is_object())
        {
            const auto it = endpoint.attributes.find(Keys().onOff);
            if (it != endpoint.attributes.end() && it->is_boolean())
                return it->get<bool>();
        }
        return false;
    }
    return false;
}

// Shared path of the on and off commands: write the cache, queue the event, then send. These
// commands carry no transition time, so the read-back falls due after the grace period alone.
bool MatterAgent::SendOnOffValue(uint64_t nodeId, uint16_t endpointId, bool on)
{
    const char * name = on ? "SendOnOffOn" : "SendOnOffOff";
    logger_->info("MatterAgent::{} delegating to MatterCommandSender for node {} endpoint {}", name, nodeId, endpointId);
    if (!CommandSenderAvailable())
        return false;
    logger_->info("MatterAgent::{} - Optimistically updating onoff to {} for node {} endpoint {}", name, on, nodeId, endpointId);
    UpdateEndpointAttribute(nodeId, endpointId, Keys().onOff, on);
    QueueStatusEvent(nodeId, false);
    return SendConfirmed(nodeId, endpointId, { { "", Keys().onOff } }, 0, [&] {
        return on ? matterCommandSender_->SendOnOffOn(nodeId, endpointId) : matterCommandSender_->SendOnOffOff(nodeId, endpointId);
    });
}

bool MatterAgent::SendOnOffOn(uint64_t nodeId, uint16_t endpointId)
{
    return SendOnOffValue(nodeId, endpointId, true);
}

bool MatterAgent::SendOnOffOff(uint64_t nodeId, uint16_t endpointId)
{
    return SendOnOffValue(nodeId, endpointId, false);
}

bool MatterAgent::SendOnOffToggle(uint64_t nodeId, uint16_t endpointId)
{
    logger_->info("MatterAgent::SendOnOffToggle delegating to MatterCommandSender for node {} endpoint {}", nodeId, endpointId);
    if (!CommandSenderAvailable())
        return false;
    // The new state is derived from the cached one. With nothing cached, `current` is false and
    // applications are shown "on". If the device really was on and turns off, its report or the
    // read-back puts the cache right.
    const bool current = CurrentOnOff(nodeId, endpointId);
    logger_->info("MatterAgent::SendOnOffToggle - Optimistically toggling onoff from {} to {} for node {} endpoint {}", current, !current,
                  nodeId, endpointId);
    UpdateEndpointAttribute(nodeId, endpointId, Keys().onOff, !current);
    QueueStatusEvent(nodeId, true);
    return SendConfirmed(nodeId, endpointId, { { "", Keys().onOff } }, 0,
                         [&] { return matterCommandSender_->SendOnOffToggle(nodeId, endpointId); });
}

// Changes the level only and leaves the cached on/off state untouched, unlike the variant with
// on/off below.
bool MatterAgent::SendLevelControlMoveToLevel(uint64_t nodeId, uint16_t endpointId, uint8_t level, uint16_t transitionTime,
                                              uint8_t optionsMask, uint8_t optionsOverride)
{
    logger_->info("MatterAgent::SendLevelControlMoveToLevel delegating to MatterCommandSender");
    if (!CommandSenderAvailable())
        return false;
    logger_->info("MatterAgent::SendLevelControlMoveToLevel - Optimistically updating current-level to {} for node {} endpoint {}", level,
                  nodeId, endpointId);
    UpdateEndpointAttribute(nodeId, endpointId, Keys().currentLevel, level);
    QueueStatusEvent(nodeId, true);
    return SendConfirmed(nodeId, endpointId, { { "", Keys().currentLevel } }, transitionTime, [&] {
        return matterCommandSender_->SendLevelControlMoveToLevel(nodeId, endpointId, level, transitionTime, optionsMask, optionsOverride);
    });
}

bool MatterAgent::SendLevelControlMoveToLevelWithOnOff(uint64_t nodeId, uint16_t endpointId, uint8_t level, uint16_t transitionTime,
                                                       uint8_t optionsMask, uint8_t optionsOverride)
{
    logger_->info("MatterAgent::SendLevelControlMoveToLevelWithOnOff delegating to MatterCommandSender");
    if (!CommandSenderAvailable())
        return false;
    // Level 0 is shown as off and any other as on: level 0 writes onoff false, level 1 already
    // writes true.
    const bool on = level != 0;
    logger_->info("MatterAgent::SendLevelControlMoveToLevelWithOnOff - Optimistically updating current-level to {} and onoff to {} for "
                  "node {} endpoint {}",
                  level, on, nodeId, endpointId);
    UpdateEndpointAttribute(nodeId, endpointId, Keys().currentLevel, level);
    UpdateEndpointAttribute(nodeId, endpointId, Keys().onOff, on);
    QueueStatusEvent(nodeId, true);
    // Level and on/off are expected separately. If the device reports only one of them, the other
    // is still read back when its time comes.
    return SendConfirmed(nodeId, endpointId, { { "", Keys().currentLevel }, { "", Keys().onOff } }, transitionTime, [&] {
        return matterCommandSender_->SendLevelControlMoveToLevelWithOnOff(nodeId, endpointId, level, transitionTime, optionsMask,
                                                                          optionsOverride);
    });
}

bool MatterAgent::SendColorControlMoveToColorTemperature(uint64_t nodeId, uint16_t endpointId, uint16_t colorTemperatureMireds,
                                                         uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride)
{
    logger_->info("MatterAgent::SendColorControlMoveToColorTemperature delegating to MatterCommandSender for node {} endpoint {} "
                  "temperature {} mireds",
                  nodeId, endpointId, colorTemperatureMireds);
    if (!CommandSenderAvailable())
        return false;
    logger_->info("MatterAgent::SendColorControlMoveToColorTemperature - Optimistically updating color-temperature-mireds to {} for node "
                  "{} endpoint {}",
                  colorTemperatureMireds, nodeId, endpointId);
    // The cache keeps the temperature in mireds, exactly as sent, so it can be compared directly
    // with the value read back.
    UpdateNestedAttribute(nodeId, endpointId, Keys().colorGroup, Keys().colorTemperature, colorTemperatureMireds);
    QueueStatusEvent(nodeId, true);
    return SendConfirmed(nodeId, endpointId, { { Keys().colorGroup, Keys().colorTemperature } }, transitionTime, [&] {
        return matterCommandSender_->SendColorControlMoveToColorTemperature(nodeId, endpointId, colorTemperatureMireds, transitionTime,
                                                                            optionsMask, optionsOverride);
    });
}

bool MatterAgent::SendColorControlMoveToHueAndSaturation(uint64_t nodeId, uint16_t endpointId, uint8_t hue, uint8_t saturation,
                                                         uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride)
{
    logger_->info("MatterAgent::SendColorControlMoveToHueAndSaturation delegating to MatterCommandSender");
    if (!CommandSenderAvailable())
        return false;
    logger_->info("MatterAgent::SendColorControlMoveToHueAndSaturation - Optimistically updating current-hue to {} and current-saturation "
                  "to {} for node {} endpoint {}",
                  hue, saturation, nodeId, endpointId);
    UpdateNestedAttribute(nodeId, endpointId, Keys().colorGroup, Keys().currentHue, hue);
    UpdateNestedAttribute(nodeId, endpointId, Keys().colorGroup, Keys().currentSaturation, saturation);
    // Queued after both values are written, so the event follows the complete new colour.
    QueueStatusEvent(nodeId, true);
    return SendConfirmed(nodeId, endpointId,
                         { { Keys().colorGroup, Keys().currentHue }, { Keys().colorGroup, Keys().currentSaturation } }, transitionTime,
                         [&] {
                             return matterCommandSender_->SendColorControlMoveToHueAndSaturation(nodeId, endpointId, hue, saturation,
                                                                                                 transitionTime, optionsMask,
                                                                                                 optionsOverride);
                         });
}

// From here on the lock, covering, alarm, thermostat, fabric and commissioning methods write
// nothing to the cache and expect no report; the result is simply the sender's. The `&&` keeps a
// missing sender from being dereferenced. The log line leaves out the PIN code.
bool MatterAgent::SendDoorLockLockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode)
{
    logger_->info("MatterAgent::SendDoorLockLockDoor delegating to MatterCommandSender for node {} endpoint {}", nodeId, endpointId);
    return CommandSenderAvailable() && matterCommandSender_->SendDoorLockLockDoor(nodeId, endpointId, pinCode);
}

bool MatterAgent::SendDoorLockUnlockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode)
{
    logger_->info("MatterAgent::SendDoorLockUnlockDoor delegating to MatterCommandSender for node {} endpoint {}", nodeId, endpointId);
    return CommandSenderAvailable() && matterCommandSender_->SendDoorLockUnlockDoor(nodeId, endpointId, pinCode);
}

// Movement takes time and can be stopped midway, so no end position is written to the cache.
bool MatterAgent::SendWindowCoveringUpOrOpen(uint64_t nodeId, uint16_t endpointId)
{
    logger_->info("MatterAgent::SendWindowCoveringUpOrOpen delegating to MatterCommandSender for node {} endpoint {}", nodeId, endpointId);
    return CommandSenderAvailable() && matterCommandSender_->SendWindowCoveringUpOrOpen(nodeId, endpointId);
}

bool MatterAgent::SendWindowCoveringDownOrClose(uint64_t nodeId, uint16_t endpointId)
{
    logger_->info("MatterAgent::SendWindowCoveringDownOrClose delegating to MatterCommandSender for node {} endpoint {}", nodeId,
                  endpointId);
    return CommandSenderAvailable() && matterCommandSender_->SendWindowCoveringDownOrClose(nodeId, endpointId);
}

bool MatterAgent::SendWindowCoveringStopMotion(uint64_t nodeId, uint16_t endpointId)
{
    logger_->info("MatterAgent::SendWindowCoveringStopMotion delegating to MatterCommandSender for node {} endpoint {}", nodeId,
                  endpointId);
    return CommandSenderAvailable() && matterCommandSender_->SendWindowCoveringStopMotion(nodeId, endpointId);
}

bool MatterAgent::SendWindowCoveringGoToLiftValue(uint64_t nodeId, uint16_t endpointId, uint16_t liftValue)
{
    logger_->info("MatterAgent::SendWindowCoveringGoToLiftValue delegating to MatterCommandSender for node {} endpoint {} liftValue {}",
                  nodeId, endpointId, liftValue);
    return CommandSenderAvailable() && matterCommandSender_->SendWindowCoveringGoToLiftValue(nodeId, endpointId, liftValue);
}

// The unit is a hundredth of a percent, so 5000 stands for 50 %. The value is passed on unchanged,
// as is the tilt percentage below.
bool MatterAgent::SendWindowCoveringGoToLiftPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t liftPercent100ths)
{
    logger_->info("MatterAgent::SendWindowCoveringGoToLiftPercentage delegating to MatterCommandSender for node {} endpoint {} "
                  "liftPercent100ths {}",
                  nodeId, endpointId, liftPercent100ths);
    return CommandSenderAvailable() && matterCommandSender_->SendWindowCoveringGoToLiftPercentage(nodeId, endpointId, liftPercent100ths);
}

bool MatterAgent::SendWindowCoveringGoToTiltValue(uint64_t nodeId, uint16_t endpointId, uint16_t tiltValue)
{
    logger_->info("MatterAgent::SendWindowCoveringGoToTiltValue delegating to MatterCommandSender for node {} endpoint {} tiltValue {}",
                  nodeId, endpointId, tiltValue);
    return CommandSenderAvailable() && matterCommandSender_->SendWindowCoveringGoToTiltValue(nodeId, endpointId, tiltValue);
}

bool MatterAgent::SendWindowCoveringGoToTiltPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t tiltPercent100ths)
{
    logger_->info("MatterAgent::SendWindowCoveringGoToTiltPercentage delegating to MatterCommandSender for node {} endpoint {} "
                  "tiltPercent100ths {}",
                  nodeId, endpointId, tiltPercent100ths);
    return CommandSenderAvailable() && matterCommandSender_->SendWindowCoveringGoToTiltPercentage(nodeId, endpointId, tiltPercent100ths);
}

bool MatterAgent::SendSmokeCoAlarmSelfTestRequest(uint64_t nodeId, uint16_t endpointId)
{
    logger_->info("MatterAgent::SendSmokeCoAlarmSelfTestRequest delegating to MatterCommandSender for node {} endpoint {}", nodeId,
                  endpointId);
    return CommandSenderAvailable() && matterCommandSender_->SendSmokeCoAlarmSelfTestRequest(nodeId, endpointId);
}

// `amount` is signed and relative, in steps of 0.1 °C: -5 lowers the setpoint by half a degree.
// The write methods below take absolute setpoints instead.
bool MatterAgent::SendThermostatSetpointRaiseLower(uint64_t nodeId, uint16_t endpointId, uint8_t mode, int8_t amount)
{
    logger_->info("MatterAgent::SendThermostatSetpointRaiseLower delegating to MatterCommandSender for node {} endpoint {} mode {} amount {}",
                  nodeId, endpointId, mode, amount);
    return CommandSenderAvailable() && matterCommandSender_->SendThermostatSetpointRaiseLower(nodeId, endpointId, mode, amount);
}

bool MatterAgent::WriteThermostatSystemMode(uint64_t nodeId, uint16_t endpointId, uint8_t systemMode)
{
    logger_->info("MatterAgent::WriteThermostatSystemMode delegating to MatterCommandSender for node {} endpoint {} systemMode {}", nodeId,
                  endpointId, systemMode);
    return CommandSenderAvailable() && matterCommandSender_->WriteThermostatSystemMode(nodeId, endpointId, systemMode);
}

// Setpoints are in hundredths of a degree Celsius, so 2150 means 21.5 °C.
bool MatterAgent::WriteThermostatOccupiedHeatingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint)
{
    logger_->info("MatterAgent::WriteThermostatOccupiedHeatingSetpoint delegating to MatterCommandSender for node {} endpoint {} setpoint {}",
                  nodeId, endpointId, setpoint);
    return CommandSenderAvailable() && matterCommandSender_->WriteThermostatOccupiedHeatingSetpoint(nodeId, endpointId, setpoint);
}

bool MatterAgent::WriteThermostatOccupiedCoolingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint)
{
    logger_->info("MatterAgent::WriteThermostatOccupiedCoolingSetpoint delegating to MatterCommandSender for node {} endpoint {} setpoint {}",
                  nodeId, endpointId, setpoint);
    return CommandSenderAvailable() && matterCommandSender_->WriteThermostatOccupiedCoolingSetpoint(nodeId, endpointId, setpoint);
}

bool MatterAgent::SendOperationalCredentialsRemoveFabric(uint64_t nodeId, uint16_t endpointId, uint8_t fabricIndex)
{
    logger_->info("MatterAgent::SendOperationalCredentialsRemoveFabric delegating to MatterCommandSender for node {} endpoint {} "
                  "fabricIndex {}",
                  nodeId, endpointId, fabricIndex);
    return CommandSenderAvailable() && matterCommandSender_->SendOperationalCredentialsRemoveFabric(nodeId, endpointId, fabricIndex);
}

// Takes no endpoint; the command is addressed by node alone.
bool MatterAgent::SendAdministratorCommissioningRevokeCommissioning(uint64_t nodeId)
{
    logger_->info("MatterAgent::SendAdministratorCommissioningRevokeCommissioning delegating to MatterCommandSender for node {}", nodeId);
    return CommandSenderAvailable() && matterCommandSender_->SendAdministratorCommissioningRevokeCommissioning(nodeId);
}

bool MatterAgent::SendIdentifyIdentify(uint64_t nodeId, uint16_t endpointId, uint16_t identifyTime)
{
    logger_->info("MatterAgent::SendIdentifyIdentify delegating to MatterCommandSender for node {} endpoint {} with identifyTime {}",
                  nodeId, endpointId, identifyTime);
    if (!CommandSenderAvailable())
        return false;
    // The tracker is told only after the sender reports success, so a failed command does not show
    // up as an active identify. The time is taken after the send has returned, not before it.
    const bool ok = matterCommandSender_->SendIdentifyIdentify(nodeId, endpointId, identifyTime);
    if (ok)
        identifyTracker_.Record(nodeId, identifyTime, Now());
    return ok;
}

// The current time is passed in, as it is when recording, so the tracker judges both by the same
// clock.
std::vector<matter::core::ActiveIdentify> MatterAgent::GetActiveIdentifies()
{
    return identifyTracker_.Active(Now());
}

void MatterAgent::RecordIdentifyReport(uint64_t nodeId, uint16_t identifyTimeSeconds)
{
    identifyTracker_.RecordReport(nodeId, identifyTimeSeconds, Now());
}

// Stores one decoded report for every application that holds the node and cancels its pending
// read-back. Returns false only if decoding failed; true does not mean that an application held
// the node.
bool MatterAgent::UpdateRegistrationData(uint64_t nodeId, uint16_t endpointId, const AttributeConfig & config,
                                         const DecodedAttribute & decoded)
{
    // A report that could not be decoded confirms nothing, so the expectation stays and the
    // read-back still takes place.
    if (decoded.Failed())
        return false;
    const std::string valueText = MatterSubscriptions::ValueText(decoded);
    bool created                = false;
    std::unique_lock<std::mutex> lock(registrationMutex_);
    for (auto & [app, registration] : appRegistrations_)
    {
        const auto it = registration.devices.find(nodeId);
        if (it == registration.devices.end())
            continue;
        // Unlike the optimistic updates, storing a report can add an endpoint that the entry did
        // not have.
        const auto result = MatterSubscriptions::StoreInEndpoints(it->second.endpointClusters, endpointId, config, decoded);
        if (result.endpointCreated)
        {
            // The new endpoint is known only through this one attribute, so the device is marked
            // for discovery again. `created` collects this over all applications, so one wake-up
            // below serves them all.
            it->second.endpointDiscovered = false;
            created                       = true;
            spdlog::info("Dynamically created endpoint {} for device {} app '{}' (cluster 0x{:x} '{}') - re-discovery requested", endpointId,
                         nodeId, app, config.clusterId, matter::clusters::GetClusterName(config.clusterId));
        }
        spdlog::debug("Updated stored attribute for device {} endpoint {} app {}: {}={}", nodeId, endpointId, app, config.storageKey,
                      valueText);
    }
    // Released before NoteReported takes the other mutex, so this method never holds both and
    // imposes no lock order.
    lock.unlock();
    // The pair has to equal the one the command passed to SendConfirmed; otherwise the report
    // would not cancel the read-back. It runs after the store, so by the time the expectation is
    // gone the cache holds the reported value.
    NoteReported(nodeId, endpointId, { config.GroupKey(), config.storageKey });
    // Discovery is woken only for a device that is online. For an offline one, the cleared flag
    // remains set in its entry.
    if (created && IsDeviceOnline(nodeId))
        WakeEndpointDiscovery();
    return true;
}
