// Subscriptions against simulated devices, on the test clock: the priming
// report, reports on change held back to the minimum interval, keep-alives at
// the maximum interval, the loss of a subscription when the device goes
// silent and the resubscription once it is back.
#include "support/sim_test_helpers.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <app/ReadClient.h>
#include <sim/DeviceActions.h>

#include <gtest/gtest.h>

namespace {

using namespace chip;
using chip::app::ReadClient;
using chip::sim::testing::Connection;
using chip::sim::testing::RecordingReadCallback;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace Clusters = chip::app::Clusters;
using json = nlohmann::json;

constexpr NodeId kPlug = 0x2001;
// Both intervals are in seconds. The waits in the tests are chosen around them, so a change here
// moves the points at which reports and losses are expected.
constexpr uint16_t kMinInterval = 1;
constexpr uint16_t kMaxInterval = 10;

// Connects to one simulated device and records what its subscription reports. Derived fixtures
// swap the device by overriding Catalogue, which works because SetUp runs after construction, when
// virtual calls reach the derived class.
class SubscriptionTest : public chip::sim::testing::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        node = &env->AddCommissionedNode(Catalogue(), kNode());
        connection.emplace(*env);
        ASSERT_EQ(connection->Connect(kNode()), CHIP_NO_ERROR);
    }
    void TearDown() override
    {
        // The client uses the connection's session and the interaction engine, so it goes first
        // and inside Run; then the connection, then the environment. The reset does nothing if a
        // test has already released the client.
        env->Run([&] { client.reset(); });
        connection.reset();
        SimTest::TearDown();
    }
    virtual const char * Catalogue() const { return "onoff-plug"; }
    virtual NodeId kNode() const { return kPlug; }

    // A wildcard subscription of every attribute and every event (urgent),
    // with automatic resubscription, the way the agent subscribes.
    void Subscribe(bool keepSubscriptions = false)
    {
        env->Run([&] {
            client = std::make_unique<ReadClient>(app::InteractionModelEngine::GetInstance(), connection->ExchangeMgr(), callback,
                                                  ReadClient::InteractionType::Subscribe);
            app::ReadPrepareParams params(connection->Session());
            // The path arrays are allocated on the heap because the client keeps them for later
            // resubscriptions, long after this function has returned. The move below hands them
            // over, and OnDeallocatePaths gives them back when the client is finished.
            params.mpAttributePathParamsList    = new app::AttributePathParams[1];
            params.mAttributePathParamsListSize = 1;
            params.mpEventPathParamsList        = new app::EventPathParams[1];
            params.mpEventPathParamsList[0].mIsUrgentEvent = true;
            params.mEventPathParamsListSize     = 1;
            params.mMinIntervalFloorSeconds     = kMinInterval;
            params.mMaxIntervalCeilingSeconds   = kMaxInterval;
            params.mKeepSubscriptions           = keepSubscriptions;
            ASSERT_EQ(client->SendAutoResubscribeRequest(std::move(params)), CHIP_NO_ERROR);
        });
        // Lets the priming report and the confirmation arrive, so tests can check
        // callback.established straight after Subscribe.
        env->Drain();
    }

    void SetOnOff(bool on)
    {
        env->Run([&] { node->SetAttribute(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id, on); });
    }
    // Counts reported values, not changes. The priming report supplies the first, so a
    // subscription with no change yet gives 1.
    size_t OnOffReports() const { return callback.ValuesOf(Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id).size(); }

    chip::sim::Node * node = nullptr;
    std::optional<Connection> connection;
    RecordingReadCallback callback;
    std::unique_ptr<ReadClient> client;
};

TEST_F(SubscriptionTest, ReportsChangesAtTheMinimumIntervalAndKeepsAliveAtTheMaximum)
{
    Subscribe();
    ASSERT_EQ(callback.established.size(), 1u);
    // The priming report holds the whole device, then the subscription is confirmed.
    EXPECT_EQ(callback.calls.front(), "OnReportBegin");
    EXPECT_EQ(callback.calls.back(), "OnSubscriptionEstablished");
    EXPECT_EQ(OnOffReports(), 1u);
    uint16_t minInterval = 0, maxInterval = 0;
    env->Run([&] { ASSERT_EQ(client->GetReportingIntervals(minInterval, maxInterval), CHIP_NO_ERROR); });
    EXPECT_EQ(maxInterval, kMaxInterval);

    // A change right after the priming report waits for the minimum interval.
    SetOnOff(false);
    // 900 ms is still inside the one-second floor; the 200 ms that follow bring the total to 1.1 s
    // and release the report.
    env->Advance(milliseconds(900));
    EXPECT_EQ(OnOffReports(), 1u);
    env->Advance(milliseconds(200));
    ASSERT_EQ(OnOffReports(), 2u);
    EXPECT_EQ(callback.ValuesOf(Clusters::OnOff::Id, 0).back().value, false);
    // Only what changed is reported.
    EXPECT_EQ(callback.ValuesOf(Clusters::LevelControl::Id, Clusters::LevelControl::Attributes::CurrentLevel::Id).size(), 1u);

    // Nothing changes: an empty report keeps the subscription alive at the maximum interval.
    const int reportsBefore = callback.reportEnds;
    // Compared with the count after the wait: one more finished report but no more attributes
    // means that the report was empty.
    const size_t attributesBefore = callback.attributes.size();
    env->Advance(seconds(kMaxInterval), milliseconds(500));
    EXPECT_EQ(callback.reportEnds, reportsBefore + 1);
    EXPECT_EQ(callback.attributes.size(), attributesBefore);
    // Kept alive well past one liveness period: never lost.
    env->Advance(seconds(60), seconds(1));
    EXPECT_TRUE(callback.resubscriptionCauses.empty());
    // Asks the device as well, since the client's records alone would not show a subscription that
    // had been dropped and replaced there.
    EXPECT_EQ(env->Run([&] { return node->SubscriptionCount(); }), 1u);
}

TEST_F(SubscriptionTest, IsLostWhenTheDeviceGoesSilentAndResubscribesWhenItReturns)
{
    Subscribe();
    ASSERT_EQ(callback.established.size(), 1u);
    env->Run([&] { node->GoOffline(); });

    // No report within the maximum interval and the liveness margin: lost.
    env->Advance(seconds(kMaxInterval + 4), seconds(1));
    EXPECT_TRUE(callback.resubscriptionCauses.empty());
    env->Advance(seconds(2), seconds(1));
    ASSERT_EQ(callback.resubscriptionCauses.size(), 1u);
    EXPECT_EQ(callback.resubscriptionCauses[0], CHIP_ERROR_TIMEOUT);
    // The session is given up with it, and the first attempt (a new CASE set-up) goes out at once.
    EXPECT_FALSE(env->Run([&] { return connection->Session()->IsActiveSession(); }));

    // While the device is away every attempt fails and the next waits longer.
    env->Advance(seconds(60), seconds(1));
    // A lower bound, because the exact number of attempts depends on how the waits between them
    // grow.
    EXPECT_GE(callback.resubscriptionCauses.size(), 3u);
    // With automatic resubscription a failed attempt is not the end: OnError and OnDone stay
    // silent while the client keeps trying.
    EXPECT_EQ(callback.errors.size(), 0u);
    EXPECT_EQ(callback.done, 0);
    // Depending on the moment, the client is either waiting for its next attempt or in the middle
    // of one, so both states are accepted.
    EXPECT_TRUE(env->Run([&] { return client->IsResubscriptionScheduled() || !client->IsSubscriptionActive(); }));

    env->Run([&] { node->ComeBackOnline(); });
    // Long enough for the wait already running when the device returns, which has grown through
    // the failures.
    env->Advance(seconds(120), seconds(1));
    ASSERT_EQ(callback.established.size(), 2u);
    EXPECT_TRUE(env->Run([&] { return client->IsSubscriptionActive(); }));
    // A successful resubscription resets the counter, so a later loss starts again from the short
    // waits.
    EXPECT_EQ(env->Run([&] { return client->GetNumberOfResubscriptionAttempts(); }), 0u);
    // The new subscription reports changes again.
    SetOnOff(false);
    env->Advance(seconds(2), milliseconds(500));
    EXPECT_EQ(callback.ValuesOf(Clusters::OnOff::Id, 0).back().value, false);
}

TEST_F(SubscriptionTest, RefusingToResubscribeEndsWithErrorThenDone)
{
    // An error returned from this callback tells the client to give up, and the same error then
    // reaches OnError.
    callback.onResubscriptionNeeded = [](ReadClient *, CHIP_ERROR) { return CHIP_ERROR_CANCELLED; };
    callback.deleteClientOnDone     = true;
    Subscribe();
    // The fixture must let go of the client here. Otherwise TearDown would delete an object that
    // OnDone has already deleted.
    ReadClient * raw = client.release(); // OnDone deletes it
    (void) raw;
    // The device forgets the subscription but stays reachable. The client notices through the
    // missing reports, hence the wait of 16 s, past the point of loss.
    env->Run([&] { node->DropSubscriptions(); });
    env->Advance(seconds(kMaxInterval + 6), seconds(1));
    // Just the last four calls are compared, because the recording also holds those of the priming
    // report.
    const std::vector<std::string> tail(callback.calls.end() - 4, callback.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{ "OnResubscriptionNeeded", "OnError", "OnDeallocatePaths", "OnDone" }));
    EXPECT_EQ(callback.errors, (std::vector<CHIP_ERROR>{ CHIP_ERROR_CANCELLED }));
}

TEST_F(SubscriptionTest, AScheduledResubscriptionCanBeStartedAtOnce)
{
    // The controller waits a minute before trying again.
    callback.onResubscriptionNeeded = [](ReadClient * readClient, CHIP_ERROR) {
        // The wait is in milliseconds. NullOptional supplies no new session, and true asks for the
        // CASE session to be set up again before the request is sent.
        return readClient->ScheduleResubscription(60 * 1000, NullOptional, true);
    };
    Subscribe();
    // While the subscription is running nothing is scheduled, so the trigger returns false and
    // changes nothing.
    EXPECT_FALSE(env->Run([&] { return client->TriggerResubscribeIfScheduled("nothing scheduled"); }));
    env->Run([&] { node->DropSubscriptions(); });
    // The loss falls between 14 and 16 s, so most of the minute's wait is still ahead when the
    // trigger is called.
    env->Advance(seconds(kMaxInterval + 6), seconds(1));
    ASSERT_EQ(callback.resubscriptionCauses.size(), 1u);
    EXPECT_TRUE(env->Run([&] { return client->IsResubscriptionScheduled(); }));

    EXPECT_TRUE(env->Run([&] { return client->TriggerResubscribeIfScheduled("device seen"); }));
    env->Drain();
    // Reached without advancing the clock by the minute, so the second subscription comes from the
    // trigger and not from the timer.
    EXPECT_EQ(callback.established.size(), 2u);
}

TEST_F(SubscriptionTest, DestroyingTheReadClientOnlyHandsThePathsBack)
{
    Subscribe();
    // Removes the calls of the priming report, so the comparison sees what the destruction alone
    // causes.
    callback.calls.clear();
    env->Run([&] { client.reset(); });
    // Neither OnError nor OnDone is called when the owner destroys the client, so clean-up that
    // depends on OnDone does not run in this case.
    EXPECT_EQ(callback.calls, (std::vector<std::string>{ "OnDeallocatePaths" }));
    // The device hears that nobody wants the reports any more and ends its subscription.
    SetOnOff(false);
    env->Advance(seconds(2), milliseconds(500));
    EXPECT_EQ(env->Run([&] { return node->SubscriptionCount(); }), 0u);
}

TEST_F(SubscriptionTest, ANewSubscriptionReplacesTheOldOneUnlessAskedToKeepIt)
{
    Subscribe();
    RecordingReadCallback second;
    // Opens a second subscription to the same device, counts what the device then holds, and ends
    // the client afterwards. The count is taken while the new client is alive, so it includes the
    // new subscription.
    auto subscribeAgain = [&](bool keep) {
        std::unique_ptr<ReadClient> other;
        env->Run([&] {
            other = std::make_unique<ReadClient>(app::InteractionModelEngine::GetInstance(), connection->ExchangeMgr(), second,
                                                 ReadClient::InteractionType::Subscribe);
            app::AttributePathParams path(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id);
            app::ReadPrepareParams params(connection->Session());
            // Points at a local path, unlike Subscribe: SendRequest does not resubscribe and takes
            // no ownership, so nothing has to be handed back.
            params.mpAttributePathParamsList    = &path;
            params.mAttributePathParamsListSize = 1;
            params.mMaxIntervalCeilingSeconds   = 30;
            params.mKeepSubscriptions           = keep;
            ASSERT_EQ(other->SendRequest(params), CHIP_NO_ERROR);
        });
        env->Drain();
        const size_t count = env->Run([&] { return node->SubscriptionCount(); });
        env->Run([&] { other.reset(); });
        return count;
    };
    EXPECT_EQ(subscribeAgain(true), 2u);
    // Without the keep flag the device drops what it held for us before, the fixture's
    // subscription included, and one remains.
    EXPECT_EQ(subscribeAgain(false), 1u);
}

TEST_F(SubscriptionTest, EngineShutdownEndsSubscriptionsWithDoneOnly)
{
    Subscribe();
    callback.calls.clear();
    env->Run([&] { app::InteractionModelEngine::GetInstance()->ShutdownAllSubscriptions(); });
    // An engine shutdown is an orderly end, so OnDone comes without OnError. The fixture still
    // owns the client and deletes it in TearDown.
    EXPECT_EQ(callback.calls, (std::vector<std::string>{ "OnDeallocatePaths", "OnDone" }));
}

class SwitchSubscriptionTest : public SubscriptionTest
{
protected:
    const char * Catalogue() const override { return "switch"; }
};

TEST_F(SwitchSubscriptionTest, PressEventsArriveAsTheyHappen)
{
    Subscribe();
    // Drops events that the priming report may have brought, so the list below starts with the
    // first press.
    callback.events.clear();
    chip::sim::SwitchPress press;
    press.presses = 2;
    env->Run([&] { ASSERT_EQ(chip::sim::PressSwitch(*node, 1, press), CHIP_NO_ERROR); });
    env->Advance(seconds(3), milliseconds(100));
    std::vector<EventId> ids;
    for (const auto & event : callback.events)
        ids.push_back(event.header.mPath.mEventId);
    namespace E = Clusters::Switch::Events;
    // Two presses give two InitialPress and ShortRelease pairs. MultiPressOngoing follows the
    // second InitialPress, and MultiPressComplete comes last, once no further press can join the
    // series.
    EXPECT_EQ(ids, (std::vector<EventId>{ E::InitialPress::Id, E::ShortRelease::Id, E::InitialPress::Id, E::MultiPressOngoing::Id,
                                          E::ShortRelease::Id, E::MultiPressComplete::Id }));
    // Field 0 is the position that was pressed and field 1 the number of presses counted, here 2.
    EXPECT_EQ(callback.events.back().fields, json::parse(R"({"0":1,"1":2})"));
    // The button's position goes down and up with the presses.
    EXPECT_EQ(callback.ValuesOf(Clusters::Switch::Id, Clusters::Switch::Attributes::CurrentPosition::Id).back().value, 0);

    // A long press: LongPress while held, LongRelease when let go.
    callback.events.clear();
    press.presses = 1;
    // Holding for 1.5 s turns the press into a long one: LongPress and LongRelease take the place
    // of ShortRelease, and the series of one press is still closed by MultiPressComplete.
    press.hold    = milliseconds(1500);
    env->Run([&] { ASSERT_EQ(chip::sim::PressSwitch(*node, 1, press), CHIP_NO_ERROR); });
    env->Advance(seconds(3), milliseconds(100));
    ids.clear();
    for (const auto & event : callback.events)
        ids.push_back(event.header.mPath.mEventId);
    EXPECT_EQ(ids, (std::vector<EventId>{ E::InitialPress::Id, E::LongPress::Id, E::LongRelease::Id, E::MultiPressComplete::Id }));
}

// Runs against a sensor that is an intermittently connected device and sets its own reporting
// pace.
class IcdSubscriptionTest : public SubscriptionTest
{
protected:
    const char * Catalogue() const override { return "thread-sensor"; }
};

TEST_F(IcdSubscriptionTest, AnIcdChoosesItsOwnMaximumInterval)
{
    Subscribe();
    uint16_t minInterval = 0, maxInterval = 0;
    env->Run([&] { ASSERT_EQ(client->GetReportingIntervals(minInterval, maxInterval), CHIP_NO_ERROR); });
    // The request asked for a ceiling of 10 s, but the device answers with 3600. The interval in
    // force is the one the client reports after set-up, not the one that was requested.
    EXPECT_EQ(maxInterval, 3600);
}

} // namespace
