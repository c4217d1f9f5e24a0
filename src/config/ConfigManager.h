// The daemon's one JSON configuration document and typed accessors over it.
// Every accessor re-reads the live document and falls back to a default when a
// key is missing or has the wrong type; the directory accessors also decide,
// with a real write test, where storage, attestation data and logs live.
#pragma once

#include "config/LogRotation.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

class ConfigManager
{
public:
    // Where the fall-back directories live. Production uses the defaults; tests
    // point them into temporary folders.
    struct Locations
    {
        std::string dataRoot       = "/data";
        std::string lastResortRoot = "/tmp/tavru-matter-controller";
    };

    ConfigManager();
    explicit ConfigManager(Locations locations);

    // Reads one JSON value from the file into the live document. False (with the
    // reason logged) when the file cannot be opened or parsed.
    bool loadFromFile(const std::string & configPath);

    // The live document. Holders of this reference read it only inside
    // readDocument and change it only inside updateDocument.
    nlohmann::json & getConfig() { return config_; }
    const nlohmann::json & getConfig() const { return config_; }

    // Runs fn(const json &) with every configuration document of the process
    // locked for reading, and returns its result. fn copies out what it needs and
    // must not call any ConfigManager accessor (the lock is not recursive).
    template <typename Fn>
    static decltype(auto) readDocument(const nlohmann::json & document, Fn && fn)
    {
        std::shared_lock<std::shared_mutex> lock(documentMutex());
        return std::forward<Fn>(fn)(document);
    }

    // Runs fn(json &) with the documents locked exclusively, so that no reader
    // sees a member while it is being replaced.
    template <typename Fn>
    static decltype(auto) updateDocument(nlohmann::json & document, Fn && fn)
    {
        std::unique_lock<std::shared_mutex> lock(documentMutex());
        return std::forward<Fn>(fn)(document);
    }

    // The top-level "version" when it is a non-empty string, else "0.0.0".
    // Takes the read lock itself: do not call it inside readDocument.
    static std::string versionOf(const nlohmann::json & config);

    int getHttpPort(int defaultPort) const;
    int getWebsocketPort(int defaultPort) const;
    std::string getLogLevel() const;
    // The log folder, created; empty when every candidate failed its write test.
    std::string getLogFolder() const;
    bool isChipLogEnabled() const;
    LogRotation getLogRotation(const std::string & logName) const;
    std::string getCallerPolicyMode() const;
    std::vector<std::string> getCallerPolicyAllowedUsers() const;

    // The Matter base directory; empty when no candidate is usable.
    std::string getMatterBaseDirectory() const;
    // base + "/cred", created; empty when it is not usable (the daemon then stops).
    // Taken once at start-up: the first usable result is kept, so that the
    // write test and its log line are not repeated by later callers.
    std::string getMatterStorageDirectory() const;
    // base + "/attestation"; empty when neither it nor the fall-back is usable.
    std::string getMatterAttestationDirectory() const;
    std::string getPAAStorePath() const;
    std::string getRevocationSetPath() const;

    uint16_t getListenPort() const;
    std::vector<std::string> getMdnsInterfacePatterns() const;
    bool isAttestationBypassEnabled() const;
    // matter.defaultIpk: the fabric's IPK as 16 printable ASCII characters;
    // nothing when unset or not such a text (the controller then uses its
    // built-in IPK). The value is never logged.
    std::optional<std::string> getDefaultIpk() const;
    int getAttributeReadTimeout() const;
    int getCommandTimeoutSeconds() const;
    int getNetworkInterfacesRefreshIntervalSeconds() const;
    int getNetworkInterfacesMinPushIntervalSeconds() const;
    int getDeviceSessionCountCheckTimeout() const;

private:
    static std::shared_mutex & documentMutex();

    int readPort(const char * section, const char * label, int defaultPort) const;
    int readSeconds(const char * keyPath, std::initializer_list<const char *> path, int defaultValue) const;
    // Write test of one candidate; candidates under the last-resort root must
    // also be private folders of this user.
    bool isDirectoryWritable(const std::string & dirPath) const;
    std::string lastResortPath(const std::string & child) const;

    std::string resolveMatterStorageDirectory() const;

    nlohmann::json config_;
    mutable std::mutex storageDirectoryMutex_;
    mutable std::string storageDirectory_;
    std::shared_ptr<spdlog::logger> logger_;
    Locations locations_;
};
