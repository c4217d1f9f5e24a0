/*
 * Builds the verifier that judges device attestation and keeps the certificate and revocation
 * files on disk up to date. Initialize loads the files once; if that fails, it installs a verifier
 * over an empty trust store, so devices are refused rather than accepted unchecked. A separate
 * thread, started by StartBackgroundUpdates, waits one interval, fetches new files and repeats
 * until the destructor stops it. It does not rebuild the loaded objects, so fetched data has no
 * effect on the current verifier. stopMutex_ guards the stop flag, and fetchMutex_ lets one fetch
 * pass run at a time.
 */
#include "attestation/AttestationManager.h"

#include "utils/LoggerFactory.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace attestation {

namespace fs = std::filesystem;

namespace {
// Keeps a deadline of now + interval within the steady clock's range.
constexpr std::chrono::milliseconds kLongestInterval = std::chrono::hours(24 * 365 * 100);
} // namespace

// refresh.interval, when set, overrides the hours; updateIntervalHours_ then still appears in the
// log texts. The cap is 876000 hours, about 3.2e18 ns, which fits a signed 64-bit nanosecond
// clock, while the largest uint32_t hour count, about 1.5e22 ns, would overflow it.
AttestationManager::AttestationManager(const std::string & paaStorePath, const std::string & revocationSetPath,
                                       uint32_t updateIntervalHours, RefreshSettings refresh) :
    paaStorePath_(paaStorePath),
    revocationSetPath_(revocationSetPath), updateIntervalHours_(updateIntervalHours),
    updateInterval_(std::min(refresh.interval.value_or(std::chrono::hours(updateIntervalHours)), kLongestInterval)),
    logger_(LoggerFactory::GetLogger("attestation")), dclFetcher_(std::make_unique<DCLFetcher>(std::move(refresh.client)))
{
    logger_->debug("AttestationManager: Created instance with PAA path: {}, revocation path: {}, interval: {}h", paaStorePath_,
                   revocationSetPath_, updateIntervalHours_);
}

// Stops and joins the thread before releasing anything, because the thread uses the fetcher, the
// logger and the mutexes of this object.
AttestationManager::~AttestationManager()
{
    logger_->debug("AttestationManager: Destroying instance");
    {
        // Setting the flag under the mutex closes the gap between the thread's test of it and its
        // wait; otherwise the notification could fall in between and be lost.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopRequested_ = true;
    }
    stopCondition_.notify_all();
    // Comes before the join because the thread may be inside a fetch, where the condition variable
    // does not reach it.
    dclFetcher_->RequestStop();
    if (backgroundUpdateThread_.joinable())
        backgroundUpdateThread_.join();

    // The verifier goes first, as it was built on raw pointers to the delegate and to one of the
    // trust stores.
    attestationVerifier_.reset();
    revocationDelegate_.reset();
    trustStore_.reset();
    rejectAllTrustStore_.reset();
    dclFetcher_.reset();
    logger_.reset();
}

// Runs once: later calls return the first outcome without a retry, even after a failure. Calls
// must not overlap, since attempted_ is tested and set without a lock.
bool AttestationManager::Initialize()
{
    if (attempted_)
    {
        logger_->debug("AttestationManager: Initialize already ran");
        return initialized_;
    }
    attempted_ = true;
    logger_->info("AttestationManager: Initializing device attestation system");

    if (!AttestationDataExists())
    {
        logger_->error("AttestationManager: No attestation data found in {}", paaStorePath_);
        logger_->error("AttestationManager: This should not happen - bundled certificates should be present");
        UseRejectAllVerifier();
        return false;
    }
    if (!InitializeMatterAttestationObjects())
    {
        logger_->error("AttestationManager: Failed to initialize Matter attestation objects");
        UseRejectAllVerifier();
        return false;
    }
    initialized_ = true;
    logger_->info("AttestationManager: Initialization successful");
    return true;
}

// Looks for at least one regular ".der" file and stops at the first. The extension is compared by
// case, so "root.DER" does not count, and the content is not read here.
bool AttestationManager::AttestationDataExists()
{
    std::error_code ec;
    const fs::file_status status = fs::status(paaStorePath_, ec);
    // status can set ec for a path that does not exist. That case is left to the directory test
    // below, so this warning is for real errors such as denied access.
    if (ec && status.type() != fs::file_type::not_found)
    {
        logger_->warn("AttestationManager: Error checking PAA directory: {}", ec.message());
        return false;
    }
    if (status.type() != fs::file_type::directory)
    {
        logger_->debug("AttestationManager: PAA directory does not exist: {}", paaStorePath_);
        return false;
    }

    fs::directory_iterator it(paaStorePath_, ec);
    // Uses the error_code forms because Initialize calls this outside a try block. A failed open
    // or step sets ec and ends the loop, while a problem with one entry goes to entryEc and just
    // skips that entry.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
    {
        std::error_code entryEc;
        // is_regular_file follows a symbolic link to its target.
        if (it->path().extension() == ".der" && it->is_regular_file(entryEc))
            return true;
    }
    if (ec)
    {
        logger_->warn("AttestationManager: Error checking PAA directory: {}", ec.message());
        return false;
    }
    logger_->debug("AttestationManager: PAA directory exists but contains no certificates");
    return false;
}

// Builds the objects in locals and hands them to the members only when all steps have passed, so a
// failure leaves the members as they were.
bool AttestationManager::InitializeMatterAttestationObjects()
{
    try
    {
        logger_->debug("AttestationManager: Creating FileAttestationTrustStore from {}", paaStorePath_);
        auto trustStore = std::make_unique<chip::Credentials::FileAttestationTrustStore>(paaStorePath_.c_str());
        if (!trustStore->IsInitialized())
        {
            logger_->error("AttestationManager: Failed to initialize FileAttestationTrustStore");
            return false;
        }
        logger_->info("AttestationManager: Loaded {} PAA certificates from trust store", trustStore->size());
        // A store can initialize and still hold nothing, for instance when a ".der" file was found
        // but not loaded. This is treated as a failure so that Initialize reports it.
        if (trustStore->size() == 0)
        {
            logger_->error("AttestationManager: No PAA certificates loaded from trust store");
            return false;
        }

        logger_->debug("AttestationManager: Creating TestDACRevocationDelegateImpl with revocation set: {}", revocationSetPath_);
        auto delegate = std::make_unique<chip::Credentials::TestDACRevocationDelegateImpl>();
        if (!delegate->SetDeviceAttestationRevocationSetPath(revocationSetPath_).IsSuccess())
        {
            logger_->error("AttestationManager: Failed to set revocation set path");
            return false;
        }

        logger_->debug("AttestationManager: Creating DefaultDACVerifier");
        // The verifier keeps the raw pointers. Moving the unique_ptrs into members below does not
        // move the objects themselves, so these addresses stay valid.
        auto verifier = std::make_unique<chip::Credentials::DefaultDACVerifier>(trustStore.get(), delegate.get());
        attestationVerifier_ = std::move(verifier);
        revocationDelegate_  = std::move(delegate);
        trustStore_          = std::move(trustStore);
        logger_->info("AttestationManager: Successfully initialized Matter attestation objects");
        return true;
    } catch (const std::exception & e)
    {
        logger_->error("AttestationManager: Exception during Matter attestation initialization: {}", e.what());
        return false;
    }
}

void AttestationManager::UseRejectAllVerifier()
{
    logger_->error("AttestationManager: Every device will fail attestation: the trust store at {} did not load. Restore it "
                   "(reinstalling the package does) and restart the controller",
                   paaStorePath_);
    // With no entries, no root certificate can be found for a device, so its chain cannot be
    // verified. The store is a member because the verifier refers to it by raw pointer.
    rejectAllTrustStore_ = std::make_unique<chip::Credentials::ArrayAttestationTrustStore>(nullptr, 0);
    attestationVerifier_ = std::make_unique<chip::Credentials::DefaultDACVerifier>(rejectAllTrustStore_.get());
}

// joinable() stays true after the thread function has returned, so updates that ended by an
// exception cannot be started again. Assigning to a joinable std::thread would terminate the
// process.
bool AttestationManager::StartBackgroundUpdates()
{
    if (backgroundUpdateThread_.joinable())
    {
        logger_->warn("AttestationManager: Background update thread already running");
        return false;
    }
    backgroundUpdateThread_ = std::thread([this] { RunBackgroundUpdates(); });
    return true;
}

// The wait comes first, so nothing is fetched at startup. The outer catch is needed because an
// exception that leaves a thread function terminates the process.
void AttestationManager::RunBackgroundUpdates()
{
    try
    {
        logger_->info("AttestationManager: Background update thread started (update interval: {} hours)", updateIntervalHours_);
        while (true)
        {
            {
                // The lock is held just for this wait and released before the fetch, so the
                // destructor can set the flag while a download runs.
                std::unique_lock<std::mutex> lock(stopMutex_);
                // Taken anew in each round, so the interval counts from the end of the last fetch,
                // whether it succeeded or not.
                const auto deadline = std::chrono::steady_clock::now() + updateInterval_;
                // The predicate filters spurious wake-ups and also sees a stop requested before
                // the wait began. True means stop; false means the deadline passed and a fetch is
                // due.
                if (stopCondition_.wait_until(lock, deadline, [this] { return stopRequested_; }))
                    break;
            }
            logger_->info("AttestationManager: Fetching updated attestation data from DCL in background");
            if (FetchAttestationData())
            {
                logger_->info("AttestationManager: Background fetch successful");
                logger_->warn("AttestationManager: New attestation data is on disk and is used only after the controller restarts");
            }
            else
            {
                logger_->warn("AttestationManager: Background fetch failed, will retry after {} hours", updateIntervalHours_);
            }
        }
    } catch (const std::exception & e)
    {
        logger_->error("AttestationManager: Background update thread ended by an exception: {}", e.what());
    }
}

bool AttestationManager::StopRequested()
{
    std::lock_guard<std::mutex> lock(stopMutex_);
    return stopRequested_;
}

// Fetches the certificates, then the revocation set; if the first fails, the second is not tried.
// False does not undo a first step that succeeded.
bool AttestationManager::FetchAttestationData()
{
    // Both fetches write to fixed paths, so passes must not overlap. StopRequested takes
    // stopMutex_ while this lock is held; the destructor takes stopMutex_ alone, so the two cannot
    // deadlock.
    std::lock_guard<std::mutex> pass(fetchMutex_);
    try
    {
        logger_->info("AttestationManager: Fetching PAA certificates to {}", paaStorePath_);
        if (!dclFetcher_->FetchPAACertificates(paaStorePath_))
        {
            logger_->error("AttestationManager: Failed to fetch PAA certificates");
            return false;
        }
        // Ends the pass between the two downloads when the object is being destroyed, so the join
        // does not wait for the second one.
        if (StopRequested())
            return false;
        logger_->info("AttestationManager: Fetching revocation set to {}", revocationSetPath_);
        if (!dclFetcher_->FetchRevocationSet(revocationSetPath_))
        {
            logger_->error("AttestationManager: Failed to fetch revocation set");
            return false;
        }
        logger_->info("AttestationManager: Successfully fetched attestation data from DCL");
        return true;
    } catch (const std::exception & e)
    {
        logger_->error("AttestationManager: Exception during fetch: {}", e.what());
        return false;
    }
}

} // namespace attestation
