// Where and how fast the trust data is refreshed. Production uses the defaults;
// tests shorten the waits and point the client at a local ledger.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace attestation {

// The public REST service of the CSA Distributed Compliance Ledger's main network.
inline constexpr const char * kDclMainNetEndpoint       = "https://on.dcl.csa-iot.org";
inline constexpr uint32_t kDefaultRequestTimeoutSeconds = 30;

struct DCLClientSettings
{
    // Scheme and host (and port) to which the ledger's REST paths are appended.
    std::string endpoint           = kDclMainNetEndpoint;
    uint32_t requestTimeoutSeconds = kDefaultRequestTimeoutSeconds;
    // PEM certificates trusted as TLS roots besides the system's default ones.
    std::string additionalTrustAnchorsPem;
};

struct RefreshSettings
{
    // Wait between two passes; when unset, the manager's update interval in hours.
    std::optional<std::chrono::milliseconds> interval;
    DCLClientSettings client;
};

} // namespace attestation
