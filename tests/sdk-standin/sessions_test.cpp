// CASE sessions through DeviceController::GetConnectedDevice and the
// CASESessionManager: reuse, shared set-up, the session manager's view,
// cancelled callbacks, retries and shutdown.
#include "support/sim_test_helpers.h"

#include <app/CASESessionManager.h>
#include <transport/SessionManager.h>

#include <gtest/gtest.h>

namespace {

using namespace chip;
using chip::sim::FaultRule;
using chip::sim::RequestKind;
using chip::sim::testing::Connection;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Status = chip::Protocols::InteractionModel::Status;

constexpr NodeId kPlug = 0x3001;

// Each test starts with one commissioned plug at kPlug. Work that touches the node, the
// commissioner or a session goes through env->Run, which also passes the lambda's result back to
// the test.
class SessionsTest : public chip::sim::testing::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        node = &env->AddCommissionedNode("onoff-plug", kPlug);
    }
    // Walks the session table and counts entries that are secure, active and of type CASE, so PASE
    // sessions and ones being torn down are left out. The inner lambda captures nothing, so the
    // counter reaches it through the context pointer.
    size_t ActiveCaseSessions()
    {
        return env->Run([&] {
            size_t count = 0;
            env->Commissioner().SessionMgr()->ForEachSessionHandle(&count, [](void * context, SessionHandle & session) {
                const auto * secure = session->AsSecureSession();
                if (secure != nullptr && secure->IsActiveSession() && secure->GetSecureSessionType() == Transport::SecureSession::Type::kCASE)
                    ++*static_cast<size_t *>(context);
                return true;
            });
            return count;
        });
    }

    chip::sim::Node * node = nullptr;
};

TEST_F(SessionsTest, AnExistingSessionIsHandedOverBeforeTheCallReturns)
{
    Connection first(*env);
    ASSERT_EQ(first.Connect(kPlug), CHIP_NO_ERROR);
    EXPECT_EQ(ActiveCaseSessions(), 1u);
    EXPECT_EQ(env->GetNetwork().Log().Count("case"), 1u);

    Connection second(*env);
    // Starts at -1 so that a lambda left early by the ASSERT, which returns from the lambda alone,
    // still fails the check below.
    int callsWhenReturned = -1;
    env->Run([&] {
        ASSERT_EQ(second.Start(kPlug), CHIP_NO_ERROR);
        // Read inside the same Run block as Start, so a callback that came later from the event
        // loop would not be counted here.
        callsWhenReturned = second.connectedCalls;
    });
    EXPECT_EQ(callsWhenReturned, 1);
    EXPECT_TRUE(second.Session() == first.Session());
    EXPECT_EQ(env->GetNetwork().Log().Count("case"), 1u);
}

TEST_F(SessionsTest, RequestsDuringOneSetUpShareItAndACancelledOneHearsNothing)
{
    // Holds the first set-up open for 500 ms, so all three Start calls fall inside it. The 600 ms
    // advance below then carries the clock past its end.
    env->Run([&] { node->Faults().Add(FaultRule::Delay(RequestKind::kSession, milliseconds(500)).Times(1)); });
    Connection a(*env), b(*env);
    // Wrapped in an optional so that this one request can be destroyed in mid set-up while the
    // other two live on.
    std::optional<Connection> cancelled(std::in_place, *env);
    ASSERT_EQ(a.Start(kPlug), CHIP_NO_ERROR);
    ASSERT_EQ(b.Start(kPlug), CHIP_NO_ERROR);
    ASSERT_EQ(cancelled->Start(kPlug), CHIP_NO_ERROR);
    cancelled.reset(); // its callbacks go while the set-up is under way; calling them would abort
    env->Advance(milliseconds(600));
    EXPECT_EQ(a.connectedCalls, 1);
    EXPECT_EQ(b.connectedCalls, 1);
    EXPECT_EQ(env->GetNetwork().Log().Count("case"), 1u);
}

TEST_F(SessionsTest, ANodeThatDoesNotAnswerFailsAfterTheSetUpTimeOut)
{
    Connection connection(*env);
    // No node was added under this id. Start still succeeds, because silence can only be noticed
    // later, through the failure callback.
    ASSERT_EQ(connection.Start(0xDEAD), CHIP_NO_ERROR);
    // Checked at 9 s and again at 11 s in total, which places the time-out between the two without
    // fixing its exact moment.
    env->Advance(seconds(9), seconds(1));
    EXPECT_EQ(connection.failureCalls, 0);
    env->Advance(seconds(2), seconds(1));
    EXPECT_EQ(connection.failureCalls, 1);
    EXPECT_EQ(connection.failure, CHIP_ERROR_TIMEOUT);
    EXPECT_EQ(connection.connectedCalls, 0);
}

TEST_F(SessionsTest, SetUpIsRefusedAtOnceWhenItCannotStart)
{
    Connection connection(*env);
    EXPECT_EQ(connection.Start(kUndefinedNodeId), CHIP_ERROR_INVALID_ARGUMENT);
    // Times(1) uses the refusal up on the next Start, so it does not hide the different error that
    // Connect expects further down.
    env->Run([&] { node->Faults().Add(FaultRule::Refuse(RequestKind::kSession, CHIP_ERROR_NOT_CONNECTED).Times(1)); });
    EXPECT_EQ(connection.Start(kPlug), CHIP_ERROR_NOT_CONNECTED);
    env->Drain();
    // An error returned by Start is the whole answer: neither callback follows, even after the
    // queue is drained.
    EXPECT_EQ(connection.connectedCalls + connection.failureCalls, 0);
    EXPECT_EQ(env->GetNetwork().Log().Last("case").fault, "refuse");

    // A device on another fabric does not know us.
    env->Run([&] {
        node->RemoveFabric(1);
        chip::sim::FabricEntry other;
        other.fabricId           = 9;
        // The entry keeps our compressed fabric id and the node id and differs in fabricId, so the
        // attempt ends in a trust error and not in the time-out that an absent node gives.
        other.compressedFabricId = env->Controller().Fabric().compressedFabricId;
        other.nodeId             = kPlug;
        node->AddFabric(other);
    });
    EXPECT_EQ(connection.Connect(kPlug), CHIP_ERROR_NO_SHARED_TRUSTED_ROOT);

    // Comes last, since no set-up can be started on this commissioner afterwards.
    env->Run([&] { env->Commissioner().Shutdown(); });
    EXPECT_EQ(connection.Start(kPlug), CHIP_ERROR_INCORRECT_STATE);
}

TEST_F(SessionsTest, ABusyDeviceIsTriedAgainWhileAttemptsRemain)
{
    env->Run([&] {
        FaultRule busy = FaultRule::AnswerStatus(RequestKind::kSession, Status::Busy);
        // The delay of the busy answer comes back as the wait given to the retry callback: 3000 ms
        // arrives there as 3 seconds.
        busy.delay     = milliseconds(3000);
        node->Faults().Add(busy.Times(1));
    });
    // Collects what the three callbacks report. It is declared before them and so outlives them,
    // which their context pointers rely on.
    struct Observer
    {
        int connected = 0, failed = 0, retries = 0;
        CHIP_ERROR retryError = CHIP_NO_ERROR;
        uint16_t retryDelay   = 0;
    } observer;
    Callback::Callback<OnDeviceConnected> connected(
        [](void * context, Messaging::ExchangeManager &, const SessionHandle &) { static_cast<Observer *>(context)->connected++; },
        &observer);
    Callback::Callback<OnDeviceConnectionFailure> failed(
        [](void * context, const ScopedNodeId &, CHIP_ERROR) { static_cast<Observer *>(context)->failed++; }, &observer);
    Callback::Callback<OnDeviceConnectionRetry> retry(
        [](void * context, const ScopedNodeId &, CHIP_ERROR error, System::Clock::Seconds16 delay) {
            auto * o       = static_cast<Observer *>(context);
            o->retries++;
            o->retryError = error;
            o->retryDelay = delay.count();
        },
        &observer);
    env->Run([&] {
        // The 2 is the number of attempts: the first meets the busy answer, the second connects
        // after the wait. That is why the log ends with two case entries.
        env->Commissioner().CASESessionMgr()->FindOrEstablishSession(env->Commissioner().GetPeerScopedId(kPlug), &connected, &failed, 2,
                                                                     &retry);
    });
    env->Drain();
    EXPECT_EQ(observer.retries, 1);
    EXPECT_EQ(observer.retryError, CHIP_ERROR_BUSY);
    EXPECT_EQ(observer.retryDelay, 3);
    EXPECT_EQ(observer.connected, 0);
    env->Advance(seconds(3), milliseconds(500));
    EXPECT_EQ(observer.connected, 1);
    EXPECT_EQ(observer.failed, 0);
    EXPECT_EQ(env->GetNetwork().Log().Count("case"), 2u);
}

TEST_F(SessionsTest, AReleasedSessionEmptiesItsHoldersAndShutdownCancelsSetUps)
{
    Connection connection(*env);
    ASSERT_EQ(connection.Connect(kPlug), CHIP_NO_ERROR);
    EXPECT_TRUE(env->Run([&] { return connection.HasSession(); }));
    env->Run([&] { env->Commissioner().CASESessionMgr()->ReleaseSessionsForFabric(1); });
    EXPECT_FALSE(env->Run([&] { return connection.HasSession(); }));
    EXPECT_EQ(ActiveCaseSessions(), 0u);

    // Has no Times limit and no answer, so the set-up below stays pending until the shutdown ends
    // it.
    env->Run([&] { node->Faults().Add(FaultRule::NeverAnswer(RequestKind::kSession)); });
    Connection pending(*env);
    ASSERT_EQ(pending.Start(kPlug), CHIP_NO_ERROR);
    env->Run([&] { env->Controller().SystemState().Shutdown(); });
    // The failure arrives before Run returns, with no clock advance. A requester that withdraws
    // its own callbacks hears nothing, while one cut off by shutdown is told CHIP_ERROR_CANCELLED.
    EXPECT_EQ(pending.failureCalls, 1);
    EXPECT_EQ(pending.failure, CHIP_ERROR_CANCELLED);
}

} // namespace
