// Test helpers for code that talks to simulated devices: a fixture with a
// TestEnvironment that checks, at the end of every test, that no interaction
// object (read client, callback, session set-up, ...) was left behind; a
// session helper; and a ReadClient callback that records what it is told.
// Header-only: only tests that link chip_sim include it.
#pragma once

#include <app/InteractionModelEngine.h>
#include <app/ReadClient.h>
#include <lib/core/CHIPCallback.h>
#include <sim/TestEnvironment.h>
#include <sim/Values.h>
#include <testing/LiveObjects.h>
#include <transport/SessionHolder.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace chip {
namespace sim {
namespace testing {

class SimTest : public ::testing::Test
{
protected:
    // Objects the fixture itself holds (a callback member) count in the baseline.
    void SetUp() override
    {
        mBaseline = Testing::GetLiveObjectCounts().ToString();
        env       = std::make_unique<TestEnvironment>(Options());
    }
    void TearDown() override
    {
        if (env)
        {
            env->Drain();
            EXPECT_EQ(Testing::GetLiveObjectCounts().ToString(), mBaseline) << "live at the end of the test";
        }
        env.reset();
        EXPECT_EQ(Testing::GetLiveObjectCounts().ToString(), mBaseline) << "live after shutdown";
    }
    virtual TestEnvironmentOptions Options() { return TestEnvironmentOptions{}; }

    std::unique_ptr<TestEnvironment> env;

private:
    std::string mBaseline;
};

// A CASE session with one node, got the way the daemon gets it.
class Connection
{
public:
    explicit Connection(TestEnvironment & environment) :
        mEnv(environment), mConnected(&Connection::OnConnected, this), mFailure(&Connection::OnFailure, this)
    {}
    ~Connection()
    {
        mEnv.Run([&] {
            mConnected.Cancel();
            mFailure.Cancel();
            mHolder.Release();
        });
    }

    // Starts GetConnectedDevice; returns its immediate result.
    CHIP_ERROR Start(NodeId node)
    {
        CHIP_ERROR err = CHIP_NO_ERROR;
        mEnv.Run([&] { err = mEnv.Commissioner().GetConnectedDevice(node, &mConnected, &mFailure); });
        return err;
    }
    // Starts and lets the answer arrive; CHIP_NO_ERROR once connected.
    CHIP_ERROR Connect(NodeId node)
    {
        ReturnErrorOnFailure(Start(node));
        mEnv.Drain();
        if (connectedCalls > 0)
            return CHIP_NO_ERROR;
        return failureCalls > 0 ? failure : CHIP_ERROR_TIMEOUT;
    }
    SessionHandle Session() const { return mHolder.Get().Value(); }
    bool HasSession() const { return static_cast<bool>(mHolder); }
    Messaging::ExchangeManager * ExchangeMgr() const { return mExchangeMgr; }

    int connectedCalls = 0;
    int failureCalls   = 0;
    bool connectedSynchronously = false;
    CHIP_ERROR failure = CHIP_NO_ERROR;

private:
    static void OnConnected(void * context, Messaging::ExchangeManager & exchangeMgr, const SessionHandle & session)
    {
        auto * self = static_cast<Connection *>(context);
        self->connectedCalls++;
        self->mExchangeMgr = &exchangeMgr;
        self->mHolder.Grab(session);
    }
    static void OnFailure(void * context, const ScopedNodeId &, CHIP_ERROR error)
    {
        auto * self = static_cast<Connection *>(context);
        self->failureCalls++;
        self->failure = error;
    }

    TestEnvironment & mEnv;
    chip::Callback::Callback<OnDeviceConnected> mConnected;
    chip::Callback::Callback<OnDeviceConnectionFailure> mFailure;
    SessionHolder mHolder;
    Messaging::ExchangeManager * mExchangeMgr = nullptr;
};

// Records every call of a ReadClient; the value of each attribute report as JSON.
class RecordingReadCallback : public app::ReadClient::Callback
{
public:
    struct Attribute
    {
        app::ConcreteDataAttributePath path;
        app::StatusIB status;
        nlohmann::json value; // null with an error status
    };
    struct Event
    {
        app::EventHeader header;
        bool hasStatus = false;
        app::StatusIB status;
        nlohmann::json fields;
    };

    void OnReportBegin() override
    {
        calls.push_back("OnReportBegin");
        reportBegins++;
    }
    void OnReportEnd() override
    {
        calls.push_back("OnReportEnd");
        reportEnds++;
    }
    void OnAttributeData(const app::ConcreteDataAttributePath & path, TLV::TLVReader * data, const app::StatusIB & status) override
    {
        Attribute entry{ path, status, nullptr };
        if (data != nullptr)
        {
            TLV::TLVReader copy(*data);
            entry.value = TlvToJson(copy);
        }
        attributes.push_back(entry);
    }
    void OnEventData(const app::EventHeader & header, TLV::TLVReader * data, const app::StatusIB * status) override
    {
        Event entry{ header, status != nullptr, status != nullptr ? *status : app::StatusIB(), nullptr };
        if (data != nullptr)
        {
            TLV::TLVReader copy(*data);
            entry.fields = TlvToJson(copy);
        }
        events.push_back(entry);
    }
    void OnSubscriptionEstablished(SubscriptionId id) override
    {
        calls.push_back("OnSubscriptionEstablished");
        established.push_back(id);
    }
    CHIP_ERROR OnResubscriptionNeeded(app::ReadClient * client, CHIP_ERROR cause) override
    {
        calls.push_back("OnResubscriptionNeeded");
        resubscriptionCauses.push_back(cause);
        if (onResubscriptionNeeded)
            return onResubscriptionNeeded(client, cause);
        return app::ReadClient::Callback::OnResubscriptionNeeded(client, cause);
    }
    void OnError(CHIP_ERROR error) override
    {
        calls.push_back("OnError");
        errors.push_back(error);
    }
    void OnDone(app::ReadClient * client) override
    {
        calls.push_back("OnDone");
        done++;
        if (deleteClientOnDone)
            delete client;
    }
    void OnDeallocatePaths(app::ReadPrepareParams && params) override
    {
        calls.push_back("OnDeallocatePaths");
        delete[] params.mpAttributePathParamsList;
        delete[] params.mpEventPathParamsList;
        delete[] params.mpDataVersionFilterList;
    }

    // The attribute reports (successful ones only) for one attribute.
    std::vector<Attribute> ValuesOf(ClusterId cluster, AttributeId attribute) const
    {
        std::vector<Attribute> out;
        for (const auto & entry : attributes)
            if (entry.path.mClusterId == cluster && entry.path.mAttributeId == attribute && entry.status.IsSuccess())
                out.push_back(entry);
        return out;
    }

    std::vector<std::string> calls;
    std::vector<Attribute> attributes;
    std::vector<Event> events;
    std::vector<SubscriptionId> established;
    std::vector<CHIP_ERROR> resubscriptionCauses;
    std::vector<CHIP_ERROR> errors;
    int reportBegins = 0;
    int reportEnds   = 0;
    int done         = 0;
    bool deleteClientOnDone = false;
    std::function<CHIP_ERROR(app::ReadClient *, CHIP_ERROR)> onResubscriptionNeeded;
};

} // namespace testing
} // namespace sim
} // namespace chip
