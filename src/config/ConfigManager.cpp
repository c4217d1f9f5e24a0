/*
 * Turns one JSON document into checked settings: ports, log rotation, access policy, Matter
 * timeouts and working directories. loadFromFile replaces the document as a whole; the getters
 * look members up under a shared lock on documentMutex and fall back to a built-in value when one
 * is missing or of the wrong type. The directory getters copy their strings out, release that lock
 * and only then probe the disk, trying the configured parent, the data root and the last-resort
 * root in turn. They build on one another: a base directory, the storage or attestation directory
 * below it, then the trust store and revocation paths. The storage directory, once found, is
 * remembered under a mutex of its own.
 */
#include "config/ConfigManager.h"

#include "config/JsonNumber.h"
#include "config/WritableDirectory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

using json = nlohmann::json;

namespace {

// Counts accepted names only; entries rejected by IsPlausibleUserName do not use up a place.
constexpr size_t kMaxCallerPolicyUsers = 16;
constexpr size_t kMaxUserNameLength    = 32;
constexpr size_t kBytesPerMB           = 1048576;
// The upper bound also keeps the conversion to bytes small: 100 * 1048576 is 104857600, which fits
// even a 32-bit size_t.
constexpr int64_t kMaxLogFileSizeMB    = 100;
constexpr int64_t kMaxLogBackupFiles   = 10;
// The Matter UDP port's default; the controller stack owns its meaning.
constexpr uint16_t kDefaultMatterListenPort = 18615;
constexpr const char * kDefaultLogFolder    = "./logs";
constexpr const char * kDefaultMdnsPattern  = "br*";

// The member at `path`, every member on the way being an object; null when any
// step is missing or not an object.
const json * Find(const json & document, std::initializer_list<const char *> path)
{
    // The result points into the document and is no copy, so callers use it only while they hold
    // the lock that keeps the document from being replaced. An empty path yields the document
    // itself, and the last member may have any type, JSON null included, so callers still check
    // the type.
    const json * current = &document;
    for (const char * key : path)
    {
        if (!current->is_object())
            return nullptr;
        auto it = current->find(key);
        if (it == current->end())
            return nullptr;
        current = &*it;
    }
    return current;
}

// Null covers both a missing member and one that is not a string; callers that must tell the two
// apart use Find. The pointer lives no longer than the document's value, which is why callers copy
// the text before they unlock.
const std::string * FindString(const json & document, std::initializer_list<const char *> path)
{
    const json * value = Find(document, path);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string *>() : nullptr;
}

// Goes by how the number was written, not by its value: 8080 is an integer, 8080.0 is parsed as
// floating point and is not. AsInt64 relies on this check having been made first.
bool IsInteger(const json & value)
{
    return value.is_number_integer(); // true for signed and unsigned JSON numbers
}

// An integer JSON number as int64; an unsigned value above INT64_MAX gives none.
std::optional<int64_t> AsInt64(const json & value)
{
    // The JSON library stores a non-negative literal such as 8080 as unsigned and a negative one
    // as signed, so ordinary settings take this branch. The range test must come before the cast,
    // or a huge value could turn into a negative one.
    if (value.is_number_unsigned())
    {
        const uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<int64_t>(u);
    }
    return value.get<int64_t>();
}

using config::NumberToInt;

// Accepts 1 to 32 ASCII letters, digits, dots, underscores and hyphens. The ranges are spelled
// out, so the result does not depend on the locale, and a name with any non-ASCII byte is refused.
// Whether such an account exists is not looked up.
bool IsPlausibleUserName(const std::string & name)
{
    if (name.empty() || name.size() > kMaxUserNameLength)
        return false;
    for (unsigned char c : name)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Built-in limits for one log, used wherever the configuration gives no valid value. The size is
// in megabytes here and becomes bytes in getLogRotation.
struct RotationDefault
{
    size_t sizeMB;
    size_t backups;
};

RotationDefault RotationDefaultFor(const std::string & name)
{
    static const std::map<std::string, RotationDefault> kDefaults = {
        { "chip", { 10, 2 } }, { "websocket", { 10, 1 } }, { "matter", { 5, 2 } },
        { "audit", { 2, 4 } }, { "mdns", { 2, 1 } },       { "subscription", { 2, 1 } },
        { "device-type-detector", { 2, 1 } },
    };
    auto it = kDefaults.find(name);
    // A log name without an entry of its own gets 5 MB and one backup, so a new logger works
    // before anyone adds it to the table.
    return it != kDefaults.end() ? it->second : RotationDefault{ 5, 1 };
}

// Asks for the default logger on each call, so a logger installed later as the default is picked
// up. This differs from logger_, which keeps the one that was the default at construction.
std::shared_ptr<spdlog::logger> DefaultLog()
{
    return spdlog::default_logger();
}

} // namespace

// With no file loaded the document is an empty object, so the getters find nothing in it and
// answer with their defaults.
ConfigManager::ConfigManager() : ConfigManager(Locations{}) {}

ConfigManager::ConfigManager(Locations locations) :
    // No logger is named "config", and the named loggers do not exist yet when
    // the configuration is built: its own lines always go to the console logger.
    config_(json::object()), logger_(spdlog::default_logger()), locations_(std::move(locations))
{}

// One mutex serves all instances, and a function-local static is initialised exactly once even
// when several threads arrive together. It is not recursive: a thread that holds it, even shared,
// must not call another getter that locks it again.
std::shared_mutex & ConfigManager::documentMutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

// Returns false when the file cannot be opened or parsed, after logging the reason; the caller
// decides whether to go on with the document already held.
bool ConfigManager::loadFromFile(const std::string & configPath)
{
    std::ifstream file(configPath);
    if (!file.is_open())
    {
        DefaultLog()->error("Could not open config file: {}", configPath);
        return false;
    }
    try
    {
        // Parsing goes into a local first, so a syntax error leaves config_ as it was, and the
        // document is not held up while the file is read. An empty file counts as a syntax error
        // too.
        json parsed;
        file >> parsed;
        updateDocument(config_, [&](json & document) { document = std::move(parsed); });
        DefaultLog()->info("Successfully loaded configuration from: {}", configPath);
        return true;
    }
    catch (const json::parse_error & e)
    {
        DefaultLog()->error("Error parsing JSON config file: {}", e.what());
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading config file: {}", e.what());
    }
    return false;
}

// Falls back to "0.0.0" when the version is missing, empty or not a string, so callers get a
// non-empty text without handling an exception. The text is returned as written and is not checked
// for a version format.
std::string ConfigManager::versionOf(const json & config)
{
    try
    {
        return readDocument(config, [](const json & document) -> std::string {
            const std::string * version = FindString(document, { "version" });
            return version != nullptr && !version->empty() ? *version : "0.0.0";
        });
    }
    catch (const std::exception &)
    {
        return "0.0.0";
    }
}

// Looks up the section's "port" and returns it only when it lies in 1-65535. A missing or
// non-numeric value gives the default with an info line, while a number out of range also gets a
// warning: 70000 is reported with its value and then replaced. The label serves the log text only.
int ConfigManager::readPort(const char * section, const char * label, int defaultPort) const
{
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * value = Find(config_, { section, "port" });
        if (value != nullptr && value->is_number())
        {
            // Checked before any narrowing: a port outside 1-65535 never reaches a cast.
            std::optional<int> port;
            if (IsInteger(*value))
            {
                const std::optional<int64_t> v = AsInt64(*value);
                if (v && *v >= 1 && *v <= 65535)
                    port = static_cast<int>(*v);
            }
            else
            {
                // A fraction is cut off after the range check: 8080.7 gives 8080 and 65535.9 gives
                // 65535, while 0.5 is refused because it would become 0. Testing the double first
                // matters, since converting one that does not fit an int is undefined behaviour.
                const double d = value->get<double>();
                if (d >= 1.0 && d < 65536.0)
                    port = static_cast<int>(d);
            }
            if (port)
                return *port;
            DefaultLog()->warn("{}.port = {} is not in 1-65535; using {}", section, value->dump(), defaultPort);
        }
        DefaultLog()->info("Using default {} port: {}", label, defaultPort);
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading {}.port from config: {}", section, e.what());
    }
    return defaultPort;
}

// The value is read from the "https" section although the log label says HTTP; a "http" section
// has no effect here.
int ConfigManager::getHttpPort(int defaultPort) const
{
    return readPort("https", "HTTP", defaultPort);
}

int ConfigManager::getWebsocketPort(int defaultPort) const
{
    return readPort("websocket", "Websocket", defaultPort);
}

// Any string is handed on as written, even an empty one; "info" stands in only when the member is
// missing, is not a string or cannot be read.
std::string ConfigManager::getLogLevel() const
{
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        if (const std::string * level = FindString(config_, { "log", "level" }))
            return *level;
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading log.level from config: {}", e.what());
    }
    return "info";
}

bool ConfigManager::isChipLogEnabled() const
{
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * value = Find(config_, { "log", "chipLog" });
        return value != nullptr && value->is_boolean() && value->get<bool>();
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading log.chipLog from config: {}", e.what());
    }
    return false;
}

// Only the JSON literal true switches the bypass on. The string "true", the number 1, a missing
// member or an exception all give false, so a mistyped setting leaves the bypass off.
bool ConfigManager::isAttestationBypassEnabled() const
{
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * value = Find(config_, { "matter", "attestation", "bypass" });
        return value != nullptr && value->is_boolean() && value->get<bool>();
    }
    catch (const std::exception &)
    {
        return false;
    }
}

// Starts from the defaults for this log and overrides the two limits independently, so one bad
// member does not discard the other. For "chip" with maxFileSizeMB 250 and maxBackupFiles 0, the
// size stays at 10 MB (10485760 bytes) with a warning and the backup count becomes 0.
LogRotation ConfigManager::getLogRotation(const std::string & logName) const
{
    const RotationDefault defaults = RotationDefaultFor(logName);
    LogRotation rotation;
    rotation.maxFileSizeBytes = defaults.sizeMB * kBytesPerMB;
    rotation.maxBackupFiles   = defaults.backups;
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * entry = Find(config_, { "log", "rotation" });
        if (entry == nullptr || !entry->is_object())
            return rotation;
        auto it = entry->find(logName);
        if (it == entry->end() || !it->is_object())
            return rotation;
        if (auto size = it->find("maxFileSizeMB"); size != it->end())
        {
            // A fraction such as 2.5 and an unsigned value too large for int64 both end up as no
            // value here, so they share the warning with numbers out of range.
            const std::optional<int64_t> mb = IsInteger(*size) ? AsInt64(*size) : std::nullopt;
            if (mb && *mb >= 1 && *mb <= kMaxLogFileSizeMB)
                rotation.maxFileSizeBytes = static_cast<size_t>(*mb) * kBytesPerMB;
            else
                DefaultLog()->warn("log.rotation.{}.maxFileSizeMB must be an integer 1-{}, using {}", logName, kMaxLogFileSizeMB,
                                   defaults.sizeMB);
        }
        if (auto backups = it->find("maxBackupFiles"); backups != it->end())
        {
            const std::optional<int64_t> count = IsInteger(*backups) ? AsInt64(*backups) : std::nullopt;
            // Zero is allowed here, unlike for the size.
            if (count && *count >= 0 && *count <= kMaxLogBackupFiles)
                rotation.maxBackupFiles = static_cast<size_t>(*count);
            else
                DefaultLog()->warn("log.rotation.{}.maxBackupFiles must be an integer 0-{}, using {}", logName, kMaxLogBackupFiles,
                                   defaults.backups);
        }
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading log.rotation.{} from config: {}", logName, e.what());
    }
    return rotation;
}

// A missing mode gives "enforce" silently and one of another type gives it with a warning, so a
// broken setting does not loosen the policy. A string is returned without being compared with
// known modes; interpreting it is left to the caller.
std::string ConfigManager::getCallerPolicyMode() const
{
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * mode = Find(config_, { "api", "callerPolicy", "mode" });
        if (mode == nullptr)
            return "enforce";
        if (mode->is_string())
            return mode->get<std::string>();
        DefaultLog()->warn("api.callerPolicy.mode must be a string, using \"enforce\"");
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading api.callerPolicy.mode from config: {}", e.what());
    }
    return "enforce";
}

std::vector<std::string> ConfigManager::getCallerPolicyAllowedUsers() const
{
    // Declared outside the try block so that names already accepted are still returned if a later
    // step throws.
    std::vector<std::string> users;
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * list = Find(config_, { "api", "callerPolicy", "allowedUsers" });
        if (list == nullptr)
            return users;
        if (!list->is_array())
        {
            DefaultLog()->warn("api.callerPolicy.allowedUsers must be an array of account names, ignoring it");
            return users;
        }
        for (const json & entry : *list)
        {
            // This test comes before the limit, so bad entries neither take one of the 16 places
            // nor set off the limit warning. The warning does not repeat the rejected text.
            // Duplicate names are kept and counted separately.
            if (!entry.is_string() || !IsPlausibleUserName(entry.get_ref<const std::string &>()))
            {
                DefaultLog()->warn("api.callerPolicy.allowedUsers: ignoring an entry that is not a plausible account name");
                continue;
            }
            // Reached only with a further plausible name in hand: exactly 16 good names pass
            // without a warning, and the 17th ends the loop.
            if (users.size() == kMaxCallerPolicyUsers)
            {
                DefaultLog()->warn("api.callerPolicy.allowedUsers: only the first {} names are used", kMaxCallerPolicyUsers);
                break;
            }
            users.push_back(entry.get<std::string>());
        }
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading api.callerPolicy.allowedUsers from config: {}", e.what());
    }
    return users;
}

// An empty result means that no usable key is configured, whether the member is missing or
// invalid. Only the second case is logged, and the warning leaves the value out because it is key
// material.
std::optional<std::string> ConfigManager::getDefaultIpk() const
{
    constexpr size_t kIpkLength = 16;
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * value = Find(config_, { "matter", "defaultIpk" });
        if (value == nullptr)
            return std::nullopt;
        if (value->is_string())
        {
            const std::string & ipk = value->get_ref<const std::string &>();
            // Works whether char is signed or not: a byte above 0x7F is either negative and below
            // 0x20, or larger than 0x7E. Since the length is counted in bytes, the accepted text
            // has exactly 16 ASCII characters.
            const bool printable    = std::all_of(ipk.begin(), ipk.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
            if (ipk.size() == kIpkLength && printable)
                return ipk;
        }
        DefaultLog()->warn("matter.defaultIpk must be a text of 16 printable ASCII characters; using the built-in IPK");
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading matter.defaultIpk from config: {}", e.what());
    }
    return std::nullopt;
}

// Stricter than readPort: only integer literals count, so 5540.0 is refused, and ports 1-1023 are
// refused as well. Zero is accepted and passed on. A missing member gives the default without a
// log line.
uint16_t ConfigManager::getListenPort() const
{
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * port = Find(config_, { "matter", "listenPort" });
        if (port == nullptr)
            return kDefaultMatterListenPort;
        if (!IsInteger(*port))
        {
            DefaultLog()->warn("matter.{} must be an integer; using {}", "listenPort", kDefaultMatterListenPort);
            return kDefaultMatterListenPort;
        }
        const std::optional<int64_t> v = AsInt64(*port);
        // Checking v first covers an unsigned number beyond INT64_MAX. The range test makes the
        // narrowing to uint16_t exact: 65535 passes, while 65536, which would wrap to 0, goes to
        // the warning.
        if (v && (*v == 0 || (*v >= 1024 && *v <= 65535)))
            return static_cast<uint16_t>(*v);
        DefaultLog()->warn("matter.{} = {} is not 0 or in 1024-65535; using {}", "listenPort", port->dump(), kDefaultMatterListenPort);
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading matter.{} from config: {}", "listenPort", e.what());
    }
    return kDefaultMatterListenPort;
}

// An explicit empty array is a valid choice and returns no patterns, whereas a missing member
// returns the default. In a mixed list such as ["eth0", 5, ""] the unusable entries are dropped
// silently and "eth0" remains.
std::vector<std::string> ConfigManager::getMdnsInterfacePatterns() const
{
    const std::vector<std::string> defaults{ kDefaultMdnsPattern };
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * list = Find(config_, { "matter", "mdns", "interfaces" });
        if (list == nullptr)
            return defaults;
        if (!list->is_array())
        {
            DefaultLog()->warn("matter.mdns.interfaces must be an array of interface name patterns; using default br*");
            return defaults;
        }
        std::vector<std::string> patterns;
        for (const json & entry : *list)
            if (entry.is_string() && !entry.get_ref<const std::string &>().empty())
                patterns.push_back(entry.get<std::string>());
        // The second condition separates a list whose entries were all unusable, which falls back
        // to the default, from one deliberately left empty.
        if (patterns.empty() && !list->empty())
        {
            DefaultLog()->warn("matter.mdns.interfaces contains no valid interface name patterns; using default br*");
            return defaults;
        }
        return patterns;
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading matter.mdns.interfaces from config: {}", e.what());
    }
    return defaults;
}

// Shared reader for the settings in seconds. The path drives the look-up while keyPath is only its
// dotted form for log lines, so the two must be kept in step. A missing or non-numeric value gives
// the default silently; a number that NumberToInt cannot convert gives it with a warning.
int ConfigManager::readSeconds(const char * keyPath, std::initializer_list<const char *> path, int defaultValue) const
{
    try
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        const json * value = Find(config_, path);
        if (value == nullptr || !value->is_number())
            return defaultValue;
        if (const std::optional<int> v = NumberToInt(*value))
            return *v;
        DefaultLog()->warn("{} = {} is outside the integer range; using {}", keyPath, value->dump(), defaultValue);
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading {} from config: {}", keyPath, e.what());
    }
    return defaultValue;
}

int ConfigManager::getAttributeReadTimeout() const
{
    return readSeconds("matter.attributeRead.timeoutSeconds", { "matter", "attributeRead", "timeoutSeconds" }, 10);
}

int ConfigManager::getCommandTimeoutSeconds() const
{
    return readSeconds("matter.commandTimeout.seconds", { "matter", "commandTimeout", "seconds" }, 3);
}

int ConfigManager::getNetworkInterfacesRefreshIntervalSeconds() const
{
    // The default of 21600 seconds is six hours.
    return readSeconds("matter.networkInterfaces.refreshIntervalSeconds",
                       { "matter", "networkInterfaces", "refreshIntervalSeconds" }, 21600);
}

int ConfigManager::getNetworkInterfacesMinPushIntervalSeconds() const
{
    return readSeconds("matter.networkInterfaces.minPushIntervalSeconds",
                       { "matter", "networkInterfaces", "minPushIntervalSeconds" }, 30);
}

int ConfigManager::getDeviceSessionCountCheckTimeout() const
{
    return readSeconds("matter.timeouts.deviceConnectivity.sessionCountCheck",
                       { "matter", "timeouts", "deviceConnectivity", "sessionCountCheck" }, 5);
}

// ---- directories ----------------------------------------------------------

bool ConfigManager::isDirectoryWritable(const std::string & dirPath) const
{
    // Receives the reason from whichever check fails first. The privacy check runs only for paths
    // under the last-resort root and must precede the probe, because being able to write to a
    // folder there does not show who owns it.
    std::string error;
    // A folder under the shared last-resort root could have been planted by
    // another user; it counts only when this user owns it privately.
    if (fileutil::IsUnder(dirPath, locations_.lastResortRoot) &&
        !fileutil::EnsurePrivateDirectories(locations_.lastResortRoot, dirPath, error))
    {
        logger_->warn("Directory {} is not writable: {}", dirPath, error);
        return false;
    }
    if (fileutil::ProbeWritableDirectory(dirPath, error))
        return true;
    // A probe may fail without giving a reason; then nothing is logged here and the caller's own
    // message has to report the failure.
    if (!error.empty())
        logger_->warn("Directory {} is not writable: {}", dirPath, error);
    return false;
}

std::string ConfigManager::lastResortPath(const std::string & child) const
{
    return locations_.lastResortRoot + "/" + child;
}

// Picks the directory below which the Matter data lives. Without a configured folder it returns
// the last-resort root, and without a parentDir the folder itself, both unprobed; callers test the
// subdirectory they need. Otherwise it probes parentDir, the data root and the last-resort root in
// that order, and an empty string means that none could be written.
std::string ConfigManager::getMatterBaseDirectory() const
{
    try
    {
        std::string folder;
        std::string parentDir;
        {
            // The lock covers only the copying of the two strings. The probes below touch the disk
            // and may be slow, and would otherwise hold up a thread waiting to replace the
            // document.
            std::shared_lock<std::shared_mutex> lock(documentMutex());
            const std::string * configured = FindString(config_, { "matter", "storageDirectory", "folder" });
            if (configured == nullptr)
                return locations_.lastResortRoot;
            folder = *configured;
            if (const std::string * parent = FindString(config_, { "matter", "storageDirectory", "parentDir" }))
                parentDir = *parent;
        }
        // resolveMatterStorageDirectory appends "/cred" itself, so a configured "matter/cred" is
        // cut to "matter" here; otherwise the store would be sought in "matter/cred/cred". A
        // folder named just "cred" has no slash to match and stays unchanged.
        const std::string kCredSuffix = "/cred";
        if (folder.size() >= kCredSuffix.size() && folder.compare(folder.size() - kCredSuffix.size(), kCredSuffix.size(), kCredSuffix) == 0)
            folder.erase(folder.size() - kCredSuffix.size());
        if (parentDir.empty())
            return folder;

        std::error_code ec;
        // The error_code overload reports a failed look-up as false instead of throwing, so an
        // unreachable parent is skipped like a missing one and the search goes on at the data
        // root.
        if (std::filesystem::exists(parentDir, ec))
        {
            const std::string primary = parentDir + "/" + folder;
            if (isDirectoryWritable(primary))
            {
                logger_->debug("Using Matter base directory: {}", primary);
                return primary;
            }
            logger_->debug("Primary Matter base directory {} exists but is not writable, falling back to /data", primary);
        }
        const std::string fallback = locations_.dataRoot + "/" + folder;
        if (isDirectoryWritable(fallback))
        {
            logger_->debug("Using fallback Matter base directory: {}", fallback);
            return fallback;
        }
        logger_->debug("Fallback Matter base directory {} is not writable, using /tmp as last resort", fallback);
        if (isDirectoryWritable(locations_.lastResortRoot))
        {
            logger_->debug("Using last resort Matter base directory: {}", locations_.lastResortRoot);
            return locations_.lastResortRoot;
        }
        logger_->error("All Matter base directories failed writability test");
        return "";
    }
    catch (const std::exception & e)
    {
        logger_->error("Error reading matter.storageDirectory from config: {}", e.what());
        return locations_.lastResortRoot;
    }
}

// Keeps the path once found, so later calls return the same directory without probing again. The
// mutex is held during the search, which makes concurrent first callers wait for one result.
// documentMutex is taken inside it, so code already holding that one must not call this method.
std::string ConfigManager::getMatterStorageDirectory() const
{
    std::lock_guard<std::mutex> lock(storageDirectoryMutex_);
    // An empty string marks both "not yet looked up" and "failed", so a failure is not remembered
    // and the next call searches again.
    if (storageDirectory_.empty())
        storageDirectory_ = resolveMatterStorageDirectory();
    return storageDirectory_;
}

// Finds the "cred" directory below the base. If it fails the ordinary test, a second probe asks
// for the error number, because isDirectoryWritable answers only yes or no. Only a full disk, an
// exhausted quota or a read-only file system lets an existing directory through; a permission
// error such as EACCES ends with an empty string.
std::string ConfigManager::resolveMatterStorageDirectory() const
{
    try
    {
        const std::string base = getMatterBaseDirectory();
        if (base.empty())
        {
            logger_->error("Matter storage directory: no usable base directory");
            return "";
        }
        const std::string path = base + "/cred";
        if (isDirectoryWritable(path))
        {
            logger_->info("Using Matter storage directory: {}", path);
            return path;
        }
        // A disk that is full or turned read-only still holds the store, and
        // a start on it beats a restart loop: the store's own read then
        // decides, and a missing or damaged store ends the start naming why.
        std::string error;
        int failedErrno          = 0;
        const bool privateEnough = !fileutil::IsUnder(path, locations_.lastResortRoot) ||
            fileutil::EnsurePrivateDirectories(locations_.lastResortRoot, path, error);
        std::error_code ec;
        // The probe is skipped when the privacy check failed. probeFailed then stays false, so a
        // directory that is not private cannot be accepted by the branch for full or read-only
        // disks, and the error text keeps the privacy reason.
        const bool probeFailed = privateEnough && !fileutil::ProbeWritableDirectory(path, error, failedErrno);
        if (probeFailed && error.empty() && failedErrno != 0)
            error = std::error_code(failedErrno, std::generic_category()).message();
        // The directory must already exist: on a full disk a missing one holds no store to start
        // from. The error_code overload keeps a failing look-up from throwing.
        if (probeFailed && (failedErrno == ENOSPC || failedErrno == EDQUOT || failedErrno == EROFS) && std::filesystem::is_directory(path, ec))
        {
            logger_->error("Matter storage directory {} takes no new data ({}); starting on the store it holds", path, error);
            return path;
        }
        // A shared folder such as /tmp is never a fall-back for the fabric's keys.
        logger_->error("Matter storage directory {} is not writable{}{}", path, error.empty() ? "" : ": ", error);
    }
    catch (const std::exception & e)
    {
        logger_->error("Error getting Matter storage directory: {}", e.what());
    }
    return "";
}

// Returns a directory that passed isDirectoryWritable, or an empty string. Nothing is cached, so
// the methods built on it repeat the whole search on each call and may get another directory if a
// disk's state has changed in between.
std::string ConfigManager::getMatterAttestationDirectory() const
{
    const std::string fallback = lastResortPath("attestation");
    try
    {
        const std::string base = getMatterBaseDirectory();
        const std::string path = base.empty() ? fallback : base + "/attestation";
        if (isDirectoryWritable(path))
        {
            logger_->debug("Using Matter attestation directory: {}", path);
            return path;
        }
        // The paths are already equal when the base was empty or was the last-resort root itself;
        // that candidate has just failed, so it is not probed twice.
        if (path != fallback)
        {
            logger_->warn("Matter attestation directory {} is not writable, falling back to {}", path, fallback);
            // The fall-back sits in a shared location: it is tested like any candidate.
            if (isDirectoryWritable(fallback))
                return fallback;
        }
        logger_->error("No usable Matter attestation directory");
    }
    catch (const std::exception & e)
    {
        logger_->error("Error getting Matter attestation directory: {}", e.what());
    }
    return "";
}

// Gives the trust store directory below the attestation directory. A failed writability test only
// adds a warning and the path is still returned; an empty string means that no attestation
// directory was found or an exception occurred.
std::string ConfigManager::getPAAStorePath() const
{
    try
    {
        const std::string attestation = getMatterAttestationDirectory();
        if (attestation.empty())
            return "";
        const std::string path = attestation + "/paa-trust-store";
        if (isDirectoryWritable(path))
            logger_->debug("Using PAA trust store path: {}", path);
        else
            logger_->warn("PAA trust store path {} is not writable", path);
        return path;
    }
    catch (const std::exception & e)
    {
        logger_->error("Error getting PAA trust store path: {}", e.what());
    }
    return "";
}

// Returns the path of the file but tests only its directory, so the file need not exist yet. With
// "/data/matter/attestation" as the attestation directory the result is
// "/data/matter/attestation/dac-revocation/revocation_set.json". As with the trust store, an
// unwritable directory gives a warning, not an empty result.
std::string ConfigManager::getRevocationSetPath() const
{
    try
    {
        const std::string attestation = getMatterAttestationDirectory();
        if (attestation.empty())
            return "";
        const std::string dir  = attestation + "/dac-revocation";
        const std::string path = dir + "/revocation_set.json";
        if (isDirectoryWritable(dir))
            logger_->debug("Using revocation set path: {}", path);
        else
            logger_->warn("DAC revocation directory {} is not writable", dir);
        return path;
    }
    catch (const std::exception & e)
    {
        logger_->error("Error getting revocation set path: {}", e.what());
    }
    return "";
}

// Follows the same order of candidates as getMatterBaseDirectory, but a missing folder or an
// exception gives "./logs". A folder without a parentDir is returned untested, and an empty string
// means that all probed candidates failed.
std::string ConfigManager::getLogFolder() const
{
    try
    {
        std::string folder;
        std::string parentDir;
        {
            std::shared_lock<std::shared_mutex> lock(documentMutex());
            const std::string * configured = FindString(config_, { "log", "folder" });
            if (configured == nullptr)
                return kDefaultLogFolder;
            folder = *configured;
            if (const std::string * parent = FindString(config_, { "log", "parentDir" }))
                parentDir = *parent;
        }
        if (parentDir.empty())
            return folder;

        std::error_code ec;
        if (std::filesystem::exists(parentDir, ec))
        {
            const std::string primary = parentDir + "/" + folder;
            if (isDirectoryWritable(primary))
            {
                DefaultLog()->info("Using log directory: {}", primary);
                return primary;
            }
            DefaultLog()->warn("Primary log directory {} exists but is not writable, falling back to /data", primary);
        }
        const std::string fallback = locations_.dataRoot + "/" + folder;
        if (isDirectoryWritable(fallback))
        {
            DefaultLog()->info("Using fallback log directory: {}", fallback);
            return fallback;
        }
        DefaultLog()->warn("Fallback log directory {} is not writable, using /tmp as last resort", fallback);
        // The last resort has the fixed name "log" and drops the configured folder name. It lies
        // under the last-resort root, so isDirectoryWritable applies the privacy check to it as
        // well.
        const std::string lastResort = lastResortPath("log");
        if (isDirectoryWritable(lastResort))
        {
            DefaultLog()->warn("Using last resort log directory: {}", lastResort);
            return lastResort;
        }
        DefaultLog()->error("All log directories failed writability test");
        return "";
    }
    catch (const std::exception & e)
    {
        DefaultLog()->error("Error reading log.folder from config: {}", e.what());
        return kDefaultLogFolder;
    }
}
