// Every fault a simulated node can be scripted with, as the controller side
// sees it: refused at once, failing after a delay, answering a status,
// answering late, never answering, dropping its subscription, and going
// offline and coming back (after a restart).
#include "support/sim_test_helpers.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <controller/InvokeInteraction.h>
#include <controller/WriteInteraction.h>

#include <gtest/gtest.h>

namespace {

using namespace chip;
using chip::app::AttributePathParams;
using chip::app::ReadClient;
using chip::Protocols::InteractionModel::Status;
using chip::sim::FaultRule;
using chip::sim::RequestKind;
using chip::sim::testing::Connection;
using chip::sim::testing::RecordingReadCallback;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace Clusters = chip::app::Clusters;

constexpr NodeId kPlug = 0x4001;

class FaultsTest : public chip::sim::testing::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        node = &env->AddCommissionedNode("onoff-plug", kPlug);
        connection.emplace(*env);
        ASSERT_EQ(connection->Connect(kPlug), CHIP_NO_ERROR);
    }
    void TearDown() override
    {
        env->Run([&] { reads.clear(); });
        connection.reset();
        SimTest::TearDown();
    }
    void AddFault(const FaultRule & rule)
    {
        env->Run([&] { node->Faults().Add(rule); });
    }

    // Starts a read of OnOff; returns SendRequest's result. The callback records the rest.
    CHIP_ERROR StartRead(RecordingReadCallback & callback, Connection & via)
    {
        AttributePathParams path(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id);
        CHIP_ERROR err = CHIP_NO_ERROR;
        env->Run([&] {
            reads.push_back(std::make_unique<ReadClient>(app::InteractionModelEngine::GetInstance(), via.ExchangeMgr(), callback,
                                                         ReadClient::InteractionType::Read));
            app::ReadPrepareParams params(via.Session());
            params.mpAttributePathParamsList    = &path;
            params.mAttributePathParamsListSize = 1;
            err                                 = reads.back()->SendRequest(params);
        });
        return err;
    }

    // Starts a Toggle; the outcome lands in `result` (CHIP_ERROR_INTERNAL until it does).
    void StartToggle(CHIP_ERROR & result)
    {
        result = CHIP_ERROR_INTERNAL;
        env->Run([&] {
            CHIP_ERROR err = Controller::InvokeCommandRequest(
                connection->ExchangeMgr(), connection->Session(), 1, Clusters::OnOff::Commands::Toggle::Type{},
                [&](const app::ConcreteCommandPath &, const app::StatusIB &, const app::DataModel::NullObjectType &) { result = CHIP_NO_ERROR; },
                [&](CHIP_ERROR error) { result = error; });
            if (err != CHIP_NO_ERROR)
                result = err;
        });
    }

    chip::sim::Node * node = nullptr;
    std::optional<Connection> connection;
    std::vector<std::unique_ptr<ReadClient>> reads;
};

TEST_F(FaultsTest, RefuseFailsTheSendAtOnce)
{
    AddFault(FaultRule::Refuse(RequestKind::kRead, CHIP_ERROR_NO_MEMORY).Times(1));
    RecordingReadCallback callback;
    EXPECT_EQ(StartRead(callback, *connection), CHIP_ERROR_NO_MEMORY);
    env->Drain();
    EXPECT_TRUE(callback.calls.empty());
    // The rule is spent: the next read goes through.
    RecordingReadCallback again;
    EXPECT_EQ(StartRead(again, *connection), CHIP_NO_ERROR);
    env->Drain();
    EXPECT_EQ(again.done, 1);
    EXPECT_TRUE(again.errors.empty());
}

TEST_F(FaultsTest, FailEndsTheInteractionWithTheErrorAfterTheDelay)
{
    AddFault(FaultRule::FailAfter(RequestKind::kInvoke, CHIP_ERROR_CONNECTION_ABORTED, milliseconds(3000)));
    CHIP_ERROR result;
    StartToggle(result);
    env->Advance(milliseconds(2900));
    EXPECT_EQ(result, CHIP_ERROR_INTERNAL);
    env->Advance(milliseconds(200));
    EXPECT_EQ(result, CHIP_ERROR_CONNECTION_ABORTED);
    EXPECT_EQ(env->GetNetwork().Log().Last("invoke").fault, "fail");
}

TEST_F(FaultsTest, StatusAnswersTheRequestWithIt)
{
    // A read answered with a status for the whole interaction.
    AddFault(FaultRule::AnswerStatus(RequestKind::kRead, Status::Busy).Times(1));
    RecordingReadCallback callback;
    ASSERT_EQ(StartRead(callback, *connection), CHIP_NO_ERROR);
    env->Drain();
    EXPECT_EQ(callback.calls, (std::vector<std::string>{ "OnError", "OnDone" }));
    EXPECT_EQ(callback.errors.at(0), CHIP_IM_GLOBAL_STATUS(0x9C));

    // A command answered with a cluster-specific status, only for that command.
    AddFault(FaultRule::AnswerStatus(RequestKind::kInvoke, Status::Failure, MakeOptional<app::ClusterStatus>(0x42))
                 .ForCommandOrAttribute(Clusters::OnOff::Id, Clusters::OnOff::Commands::Toggle::Id));
    CHIP_ERROR result;
    StartToggle(result);
    env->Drain();
    EXPECT_EQ(result, CHIP_IM_CLUSTER_STATUS(0x42));
    EXPECT_FALSE(env->Run([&] {
        bool on = true;
        node->GetAttribute(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id, on);
        return !on; // the device did not act on it
    }));
}

TEST_F(FaultsTest, DelayAnswersLateAndALateAnswerCanMissTheTimeOut)
{
    AddFault(FaultRule::Delay(RequestKind::kInvoke, milliseconds(4000)));
    CHIP_ERROR result;
    StartToggle(result);
    env->Advance(milliseconds(3900));
    EXPECT_EQ(result, CHIP_ERROR_INTERNAL);
    env->Advance(milliseconds(200));
    EXPECT_EQ(result, CHIP_NO_ERROR);

    // With a delay beyond the response time-out the sender gives up first.
    env->Run([&] { node->Faults().Clear(); });
    AddFault(FaultRule::Delay(RequestKind::kInvoke, milliseconds(15000)));
    StartToggle(result);
    env->Advance(seconds(11), seconds(1));
    EXPECT_EQ(result, CHIP_ERROR_TIMEOUT);
    env->Advance(seconds(5), seconds(1)); // the late answer finds nobody
}

TEST_F(FaultsTest, NeverAnswerRunsOutTheResponseTimeOut)
{
    AddFault(FaultRule::NeverAnswer(RequestKind::kAny).ForCluster(Clusters::OnOff::Id));
    CHIP_ERROR result;
    StartToggle(result);
    env->Advance(seconds(9), seconds(1));
    EXPECT_EQ(result, CHIP_ERROR_INTERNAL);
    env->Advance(seconds(2), seconds(1));
    EXPECT_EQ(result, CHIP_ERROR_TIMEOUT);
    EXPECT_EQ(env->GetNetwork().Log().Last("invoke").fault, "never-answer");
}

TEST_F(FaultsTest, ADroppedSubscriptionIsNoticedAndSetUpAgain)
{
    RecordingReadCallback callback;
    std::unique_ptr<ReadClient> client;
    env->Run([&] {
        client = std::make_unique<ReadClient>(app::InteractionModelEngine::GetInstance(), connection->ExchangeMgr(), callback,
                                              ReadClient::InteractionType::Subscribe);
        app::ReadPrepareParams params(connection->Session());
        params.mpAttributePathParamsList    = new AttributePathParams[1];
        params.mAttributePathParamsListSize = 1;
        params.mMaxIntervalCeilingSeconds   = 5;
        ASSERT_EQ(client->SendAutoResubscribeRequest(std::move(params)), CHIP_NO_ERROR);
    });
    env->Drain();
    ASSERT_EQ(callback.established.size(), 1u);
    env->Run([&] { node->DropSubscriptions(); });
    env->Advance(seconds(11), milliseconds(500));
    EXPECT_EQ(callback.resubscriptionCauses, (std::vector<CHIP_ERROR>{ CHIP_ERROR_TIMEOUT }));
    EXPECT_EQ(callback.established.size(), 2u);
    EXPECT_EQ(env->Run([&] { return node->SubscriptionCount(); }), 1u);
    env->Run([&] { client.reset(); });
}

TEST_F(FaultsTest, OfflineAndBackAfterARestartNeedsANewSession)
{
    env->Run([&] { node->GoOfflineFor(milliseconds(20000), true); });
    RecordingReadCallback away;
    ASSERT_EQ(StartRead(away, *connection), CHIP_NO_ERROR);
    env->Advance(seconds(11), seconds(1));
    EXPECT_EQ(away.errors, (std::vector<CHIP_ERROR>{ CHIP_ERROR_TIMEOUT }));
    env->Advance(seconds(10), seconds(1));
    EXPECT_TRUE(env->Run([&] { return node->IsOnline(); }));
    EXPECT_EQ(env->Run([&] { return node->RebootCount(); }), 1u);

    // The restarted device knows no session; the time-out above gave ours up,
    // so asking for the device again sets up a new one.
    Connection fresh(*env);
    ASSERT_EQ(fresh.Connect(kPlug), CHIP_NO_ERROR);
    EXPECT_FALSE(env->Run([&] { return connection->HasSession(); })); // the old session went with the new one
    RecordingReadCallback back;
    ASSERT_EQ(StartRead(back, fresh), CHIP_NO_ERROR);
    env->Drain();
    EXPECT_TRUE(back.errors.empty());
    ASSERT_EQ(back.attributes.size(), 1u);
    EXPECT_EQ(back.attributes[0].value, true);
    env->Run([&] { reads.clear(); });
}

} // namespace
