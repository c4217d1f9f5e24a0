// Owns what the commissioner needs to judge device attestation: the PAA trust
// store loaded from disk, the revocation delegate bound to the revocation-set
// file and the verifier over both (one that rejects every device when no PAA
// loads), plus the background refresh of that data from the ledger.
#pragma once

#include "attestation/DCLFetcher.h"
#include "attestation/RefreshSettings.h"

#include <credentials/attestation_verifier/DefaultDeviceAttestationVerifier.h>
#include <credentials/attestation_verifier/FileAttestationTrustStore.h>
#include <credentials/attestation_verifier/TestDACRevocationDelegateImpl.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace attestation {

class AttestationManager
{
public:
    AttestationManager(const std::string & paaStorePath, const std::string & revocationSetPath, uint32_t updateIntervalHours,
                       RefreshSettings refresh = {});
    AttestationManager(const AttestationManager &)             = delete;
    AttestationManager & operator=(const AttestationManager &) = delete;
    // Stops the refresh worker (a request under way finishes first) and joins it.
    ~AttestationManager();

    // Builds the verifier once; true when the PAA trust store loaded. Later calls
    // return the first result.
    bool Initialize();
    bool IsTrustStoreLoaded() const { return initialized_; }
    // Empty before Initialize; the manager keeps ownership.
    chip::Credentials::DeviceAttestationVerifier * GetDeviceAttestationVerifier() const { return attestationVerifier_.get(); }

    // Starts the worker: one refresh per interval, the first one interval from now.
    // False when it was already started.
    bool StartBackgroundUpdates();
    // One refresh: the PAA certificates, then (when they succeeded) the revocation set.
    // Refreshes never overlap: a direct call waits for the worker's pass.
    bool FetchAttestationData();

private:
    bool AttestationDataExists();
    bool InitializeMatterAttestationObjects();
    void UseRejectAllVerifier();
    void RunBackgroundUpdates();
    bool StopRequested();

    std::string paaStorePath_;
    std::string revocationSetPath_;
    uint32_t updateIntervalHours_;
    std::chrono::milliseconds updateInterval_;
    std::shared_ptr<spdlog::logger> logger_;
    std::unique_ptr<DCLFetcher> dclFetcher_;
    std::unique_ptr<chip::Credentials::FileAttestationTrustStore> trustStore_;
    std::unique_ptr<chip::Credentials::ArrayAttestationTrustStore> rejectAllTrustStore_;
    std::unique_ptr<chip::Credentials::TestDACRevocationDelegateImpl> revocationDelegate_;
    std::unique_ptr<chip::Credentials::DeviceAttestationVerifier> attestationVerifier_;
    bool attempted_   = false;
    bool initialized_ = false;
    std::thread backgroundUpdateThread_;
    bool stopRequested_ = false;
    std::mutex stopMutex_;
    std::condition_variable stopCondition_;
    // Two passes at once would race on the same temporary files.
    std::mutex fetchMutex_;
};

} // namespace attestation
