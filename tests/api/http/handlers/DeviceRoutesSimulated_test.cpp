// The device command routes, remove-fabric and identify against simulated
// devices through a real agent: the members of each success reply, failures
// counted up to the threshold and then "Device offline", the inclusive
// colour-temperature limits, and a door-lock PIN that no reply or log line
// carries.
#include "api/http/handlers/AttributeHandlers.h"
#include "api/http/handlers/DeviceHandlers.h"
#include "api/http/handlers/IdentifyHandlers.h"
#include "api/http/handlers/OperationalCredentialsHandlers.h"
#include "api/http/handlers/SmokeCoAlarmHandlers.h"
#include "api/http/handlers/ThermostatHandlers.h"
#include "api/http/handlers/WindowCoveringHandlers.h"

#include "support/AgentFixture.h"

#include <app-common/zap-generated/cluster-objects.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace http     = boost::beast::http;
namespace Clusters = chip::app::Clusters;
using nlohmann::json;
using chip::sim::FaultRule;
using chip::sim::RequestKind;

// The ids are written in hex here, but replies and messages show them in decimal: 0x21 is the
// "device 33" expected further down.
constexpr uint64_t kPlug       = 0x21;
constexpr uint64_t kLight      = 0x22;
constexpr uint64_t kLock       = 0x23;
constexpr uint64_t kCovering   = 0x24;
constexpr uint64_t kThermostat = 0x25;
constexpr uint64_t kAlarm      = 0x26;
constexpr const char * kPin    = "1234"; // the simulated lock's PIN

// What a test sees of a response. Status 0 with a null body means that no route matched.
struct Reply
{
    unsigned status;
    json body;
};

// The route handlers on an agent whose registered nodes are simulated devices.
class DeviceRoutesSimulatedTest : public testsupport::AgentTest
{
protected:
    // Builds the devices first and the handlers second; the base set-up has to come before both,
    // because it provides the agent and the configuration they use.
    void SetUp() override
    {
        AgentTest::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so without this
        // check the code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        const std::vector<std::pair<const char *, uint64_t>> devices = {
            { "onoff-plug", kPlug },       { "color-light", kLight }, { "door-lock", kLock },
            { "window-covering", kCovering }, { "thermostat", kThermostat }, { "smoke-co-alarm", kAlarm },
        };
        // Keeps a pointer to each simulated node so that a test can inject faults or inspect
        // fabrics. The fixture does not own these nodes.
        for (const auto & [catalogue, node] : devices)
            nodes_[node] = &AddRegistered(catalogue, node, { "app" });

        // The handlers are given the same document and agent, as they would be in one server.
        const json & doc = config.getConfig();
        handlers_.push_back(std::make_unique<handlers::DeviceHandlers>(*agent, doc));
        handlers_.push_back(std::make_unique<handlers::IdentifyHandlers>(*agent, doc));
        handlers_.push_back(std::make_unique<handlers::OperationalCredentialsHandlers>(*agent, doc));
        handlers_.push_back(std::make_unique<handlers::AttributeHandlers>(*agent, doc));
        handlers_.push_back(std::make_unique<handlers::WindowCoveringHandlers>(*agent, doc));
        handlers_.push_back(std::make_unique<handlers::ThermostatHandlers>(*agent, doc));
        handlers_.push_back(std::make_unique<handlers::SmokeCoAlarmHandlers>(*agent, doc));
        // The routes go into a single table in registration order, so requests are matched against
        // all handler classes together.
        for (const auto & h : handlers_)
            h->RegisterRoutes(routes_);
    }

    // The handlers were built on the agent, so they are destroyed before the base class takes it
    // down. No request may be made after this point.
    void TearDown() override
    {
        handlers_.clear();
        AgentTest::TearDown();
    }

    json ConfigDocument() override
    {
        json doc                                = AgentTest::ConfigDocument();
        // Two failures are the fewest that can show both states: still online after the first,
        // unavailable after the second.
        doc["matter"]["commandFailureThreshold"] = 2;
        return doc;
    }

    // Sends one request through the route table and runs the handler directly, without a socket.
    // It also checks the content type, so each reply is tested for it, errors included.
    Reply call(http::verb verb, const std::string & target, const std::string & body = "")
    {
        const handlers::RouteHandler * handler = handlers::FindRoute(routes_, verb, target);
        EXPECT_NE(handler, nullptr) << target;
        // EXPECT_NE records the failure but does not stop, so the null pointer must be caught here
        // before it is called.
        if (handler == nullptr)
            return { 0, json() };
        // 11 is how Beast writes HTTP/1.1.
        handlers::HttpRequest request{ verb, target, 11 };
        request.body() = body;
        handlers::HttpResponse response;
        Call([&] {
            (*handler)(request, response, target);
            return true;
        });
        EXPECT_EQ(response[http::field::content_type], "application/json") << target;
        // Stores the raw text in call order, for checks that parsing would hide. Tests index into
        // this list, so an additional request before an indexed one shifts the positions.
        bodies_.push_back(response.body());
        // A reply that is not valid JSON throws here and fails the test.
        return { response.result_int(), json::parse(response.body()) };
    }

    Reply post(const std::string & path, const json & body) { return call(http::verb::post, path, body.dump()); }

    // Counts the invoke commands the simulated network has logged for one node. Taken before and
    // after a request, an equal count proves that the request was refused without contacting the
    // device.
    size_t invokesTo(uint64_t node)
    {
        return env->GetNetwork()
            .Log()
            .Select([&](const chip::sim::InteractionRecord & r) { return r.kind == "invoke" && r.node == node; })
            .size();
    }

    std::map<uint64_t, chip::sim::Node *> nodes_;
    std::vector<std::unique_ptr<handlers::BaseHandler>> handlers_;
    std::vector<handlers::Route> routes_;
    std::vector<std::string> bodies_;
};

TEST_F(DeviceRoutesSimulatedTest, SuccessRepliesHoldTheRequestDataStatusAndMessage)
{
    struct Case
    {
        const char * path;
        json body;
        json reply; // without "status" and "message"
        const char * name;
    };
    // A member left out of the request appears in the reply with its default: endpoint 1, and 0
    // for transitionTime, optionsMask and optionsOverride in the hue case. The two door-lock
    // replies do not repeat the pinCode they were sent. A liftPercent100ths of 10000 is 100
    // percent. The order matters, as stored replies are looked up by index below.
    const Case cases[] = {
        { "/api/v1/onoff/on", { { "nodeId", kPlug } }, { { "nodeId", kPlug }, { "endpointId", 1 } }, "On" },
        { "/api/v1/onoff/toggle", { { "nodeId", kPlug }, { "endpointId", 1 } }, { { "nodeId", kPlug }, { "endpointId", 1 } },
          "Toggle" },
        { "/api/v1/levelcontrol/move-to-level",
          { { "nodeId", kLight }, { "level", 254 }, { "transitionTime", 0 }, { "optionsMask", 1 }, { "optionsOverride", 1 } },
          { { "nodeId", kLight }, { "endpointId", 1 }, { "level", 254 }, { "transitionTime", 0 }, { "optionsMask", 1 },
            { "optionsOverride", 1 } },
          "LevelControl move-to-level" },
        { "/api/v1/colorcontrol/move-to-hue-and-saturation",
          { { "nodeId", kLight }, { "endpointId", 1 }, { "hue", 0 }, { "saturation", 254 } },
          { { "nodeId", kLight }, { "endpointId", 1 }, { "hue", 0 }, { "saturation", 254 }, { "transitionTime", 0 },
            { "optionsMask", 0 }, { "optionsOverride", 0 } },
          "ColorControl move-to-hue-and-saturation" },
        { "/api/v1/doorlock/unlock", { { "nodeId", kLock }, { "pinCode", kPin } }, { { "nodeId", kLock }, { "endpointId", 1 } },
          "DoorLock unlock-door" },
        { "/api/v1/doorlock/lock", { { "nodeId", kLock }, { "pinCode", kPin } }, { { "nodeId", kLock }, { "endpointId", 1 } },
          "DoorLock lock-door" },
        { "/api/v1/windowcovering/go-to-lift-percentage", { { "nodeId", kCovering }, { "liftPercent100ths", 10000 } },
          { { "nodeId", kCovering }, { "endpointId", 1 }, { "liftPercent100ths", 10000 } }, "WindowCovering go-to-lift-percentage" },
        { "/api/v1/windowcovering/stop-motion", { { "nodeId", kCovering } }, { { "nodeId", kCovering }, { "endpointId", 1 } },
          "WindowCovering stop-motion" },
        { "/api/v1/thermostat/setpoint-raise-lower", { { "nodeId", kThermostat }, { "mode", 2 }, { "amount", -10 } },
          { { "nodeId", kThermostat }, { "endpointId", 1 }, { "mode", 2 }, { "amount", -10 } }, "Thermostat setpoint-raise-lower" },
        { "/api/v1/thermostat/set-system-mode", { { "nodeId", kThermostat }, { "systemMode", 4 } },
          { { "nodeId", kThermostat }, { "endpointId", 1 }, { "systemMode", 4 } }, "Thermostat set-system-mode" },
        { "/api/v1/thermostat/set-occupied-cooling-setpoint", { { "nodeId", kThermostat }, { "setpoint", 2700 } },
          { { "nodeId", kThermostat }, { "endpointId", 1 }, { "setpoint", 2700 } }, "Thermostat set-occupied-cooling-setpoint" },
        { "/api/v1/smokecoalarm/self-test-request", { { "nodeId", kAlarm } }, { { "nodeId", kAlarm }, { "endpointId", 1 } },
          "SmokeCoAlarm self-test-request" },
        { "/api/v1/identify/identify", { { "nodeId", kPlug }, { "endpointId", 1 }, { "identifyTime", 30 } },
          { { "nodeId", kPlug }, { "endpointId", 1 }, { "identifyTime", 30 } }, "Identify identify" },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.path);
        const Reply r = post(c.path, c.body);
        // Comparing the whole object also catches members that should not be there, such as an
        // echoed PIN.
        json expected       = c.reply;
        expected["status"]  = "ok";
        expected["message"] = std::string(c.name) + " command succeeded";
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, expected);
    }
    // The raise/lower reply keeps the amount signed.
    EXPECT_NE(bodies_[8].find("\"amount\":-10"), std::string::npos) << bodies_[8];
    // Checks the exact text once: keys in alphabetical order, no blanks, and the node id 0x21 as
    // the number 33.
    EXPECT_EQ(bodies_[0], R"({"endpointId":1,"message":"On command succeeded","nodeId":33,"status":"ok"})");

    // The last case started identifying on the plug for 30 seconds, so it must be the one node
    // listed.
    const Reply active = call(http::verb::get, "/api/v1/identify/active");
    ASSERT_EQ(active.status, 200u);
    ASSERT_EQ(active.body["nodes"].size(), 1u);
    EXPECT_EQ(active.body["nodes"][0]["nodeId"], kPlug);
    // Time has passed since the command, so the remaining seconds can only be bounded from above.
    EXPECT_LE(active.body["nodes"][0]["remainingSeconds"].get<uint32_t>(), 30u);
}

TEST_F(DeviceRoutesSimulatedTest, FailuresCountUpToTheThresholdThenTheNodeIsOffline)
{
    // An exchange that breaks counts against the node (a status the device answers does not).
    env->Run([&] {
        // The rule makes each invoke to the plug fail at once with a connection error. It is added
        // through Run, like the other changes to simulated nodes.
        nodes_[kPlug]->Faults().Add(FaultRule::FailAfter(RequestKind::kInvoke, CHIP_ERROR_CONNECTION_ABORTED, std::chrono::milliseconds(0)));
    });
    const json body = { { "nodeId", kPlug } };
    const json failed = { { "error", "Command failed" }, { "message", "Off command failed for device 33" } };

    Reply r = post("/api/v1/onoff/off", body);
    EXPECT_EQ(r.status, 504u);
    EXPECT_EQ(r.body, failed);
    // One failure is below the threshold of 2, so the node stays online and the next command is
    // still sent.
    EXPECT_TRUE(agent->IsDeviceOnline(kPlug));

    r = post("/api/v1/onoff/off", body);
    EXPECT_EQ(r.status, 504u);
    EXPECT_EQ(r.body, failed);
    // The second failure reaches the threshold. Its reply is the same as the first one's; only the
    // agent's status tells them apart.
    EXPECT_EQ(agent->GetDeviceStatus(kPlug), MatterAgent::DeviceStatus::Unavailable);

    // Taken after the two failed attempts, so that only the third request is measured.
    const size_t sent = invokesTo(kPlug);
    r                 = post("/api/v1/onoff/off", body);
    EXPECT_EQ(r.status, 504u);
    // The status is 504 again, so a client has to tell a refused command from a failed one by the
    // error text.
    EXPECT_EQ(r.body, (json{ { "error", "Device offline" }, { "message", "Off command rejected - device 33 is not online" } }));
    EXPECT_EQ(invokesTo(kPlug), sent) << "nothing reaches an unavailable device";

    // Seen online again, the node takes commands again.
    env->Run([&] { nodes_[kPlug]->Faults().Clear(); });
    // Both steps are needed: with the fault still in place the command would fail, and with the
    // status still Unavailable it would be refused before it was sent.
    agent->UpdateDeviceOnlineStatus(kPlug, MatterAgent::DeviceStatus::Online);
    EXPECT_EQ(post("/api/v1/onoff/off", body).status, 200u);
}

TEST_F(DeviceRoutesSimulatedTest, ColourTemperatureLimitsAreInclusive)
{
    // The limits as the agent's cache holds them.
    const json status = json::parse(agent->ReadDeviceStatus(kLight, false));
    // Stays null if endpoint 1 is not found. contains() on null is false, so the assertions below
    // then fail with the status text instead of reading a missing value.
    json limits;
    // The default of -1 skips an entry without an endpoint id.
    for (const auto & endpoint : status["endpoints"])
        if (endpoint.value("endpointId", -1) == 1)
            limits = endpoint.value("status", json::object()).value("colorcontrol", json::object());
    ASSERT_TRUE(limits.contains("color-temp-physical-min-mireds")) << status.dump();
    ASSERT_TRUE(limits.contains("color-temp-physical-max-mireds")) << status.dump();
    const int minimum = limits["color-temp-physical-min-mireds"].get<int>();
    const int maximum = limits["color-temp-physical-max-mireds"].get<int>();
    // An empty or reversed range would make the boundary cases below meaningless.
    ASSERT_LT(minimum, maximum);
    // The message is built from the limits that were read, so the test holds for whatever range
    // the simulated light reports.
    const std::string message =
        "Color temperature must be between " + std::to_string(minimum) + " and " + std::to_string(maximum) + " mireds";

    struct Case
    {
        int mireds;
        unsigned status;
    };
    // Tries both limits and the first value beyond each: with limits of 150 and 500, for example,
    // 150 and 500 pass while 149 and 501 are refused.
    for (const Case c : { Case{ minimum, 200 }, Case{ maximum, 200 }, Case{ minimum - 1, 400 }, Case{ maximum + 1, 400 } })
    {
        SCOPED_TRACE(c.mireds);
        const size_t sent = invokesTo(kLight);
        const Reply r     = post("/api/v1/colorcontrol/move-to-color-temperature",
                                 { { "nodeId", kLight }, { "endpointId", 1 }, { "colorTemperatureMireds", c.mireds } });
        EXPECT_EQ(r.status, c.status);
        if (c.status == 400)
        {
            EXPECT_EQ(r.body, (json{ { "error", "Invalid parameter" }, { "message", message } }));
            // The check happens before sending, so a refused value causes no traffic to the light.
            EXPECT_EQ(invokesTo(kLight), sent);
        }
        else
            EXPECT_EQ(r.body["colorTemperatureMireds"], c.mireds);
    }
    // An endpoint the cache has no limits for is not checked.
    EXPECT_EQ(post("/api/v1/colorcontrol/move-to-color-temperature",
                   { { "nodeId", kPlug }, { "endpointId", 1 }, { "colorTemperatureMireds", 1 } })
                  .body["error"],
              "Command failed");
}

TEST_F(DeviceRoutesSimulatedTest, NoPinInAnyReplyOrLogLine)
{
    EXPECT_EQ(post("/api/v1/doorlock/unlock", { { "nodeId", kLock }, { "pinCode", kPin } }).status, 200u);
    // A wrong PIN is an answer from the lock and not a broken exchange, so it does not count
    // towards the failure threshold.
    EXPECT_EQ(post("/api/v1/doorlock/lock", { { "nodeId", kLock }, { "endpointId", 1 }, { "pinCode", "97531" } }).status, 504u);
    EXPECT_EQ(post("/api/v1/doorlock/lock", { { "nodeId", kLock }, { "pinCode", 97531 } }).status, 504u); // not a text: no PIN
    // Two commands have failed by now, which equals the threshold. Success here shows that neither
    // was counted; otherwise the lock would be refused as offline.
    EXPECT_EQ(post("/api/v1/doorlock/unlock", { { "nodeId", kLock }, { "pinCode", kPin } }).status, 200u);
    // Successful and failed replies are both searched, and for the member name as well as for the
    // two PIN values.
    for (const std::string & body : bodies_)
    {
        EXPECT_EQ(body.find(kPin), std::string::npos) << body;
        EXPECT_EQ(body.find("97531"), std::string::npos) << body;
        EXPECT_EQ(body.find("pinCode"), std::string::npos) << body;
    }
    // Looks through the captured log as plain text and as a hex dump: the characters 1 to 4 are
    // the bytes 31 to 34.
    for (const auto & line : capture.Lines())
    {
        EXPECT_EQ(line.text.find(kPin), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("97531"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("31323334"), std::string::npos) << line.text; // the PIN's bytes in hex
    }
}

TEST_F(DeviceRoutesSimulatedTest, RemoveFabricUnpairsOnlyAfterRemovingThisControllersFabric)
{
    chip::sim::Node & plug              = *nodes_[kPlug];
    // Adds a second fabric to the plug and keeps the index the device gave it, since that index is
    // what a remove request names.
    const chip::FabricIndex otherFabric = env->Run([&] {
        chip::sim::FabricEntry other;
        other.fabricId           = 7;
        other.compressedFabricId = 0x1122334455667788ULL;
        other.nodeId             = 0x99;
        other.label              = "Other hub";
        return plug.AddFabric(other);
    });
    // The plug was registered with this controller before the other fabric was added, so the first
    // entry is this controller's own. The assertion that follows guards against mixing the two up.
    const chip::FabricIndex ownFabric = env->Run([&] { return plug.Fabrics().front().index; });
    ASSERT_NE(ownFabric, otherFabric);

    // Unpairing is observed through the log: a line counts if it reports the hand-over or says
    // that the commissioner is not initialized. A line adds at most one, and the count covers the
    // whole capture, so the expected values run 0, 0, 1.
    const auto unpairAttempts = [&] {
        size_t n = 0;
        for (const auto & line : capture.Lines())
            n += line.text.find("MatterCommissioner not initialized") != std::string::npos ||
                line.text.find("Delegating unpair") != std::string::npos;
        return n;
    };

    // Another administrator's fabric: removed, and this controller stays on the device.
    Reply r = post("/api/v1/operationalcredentials/remove-fabric", { { "nodeId", kPlug }, { "fabricIndex", otherFabric } });
    EXPECT_EQ(r.status, 200u);
    // The reply names endpoint 0 although the request gave none: this command does not use the
    // default of 1 that the device commands have.
    EXPECT_EQ(r.body, (json{ { "status", "ok" },
                             { "nodeId", kPlug },
                             { "fabricIndex", otherFabric },
                             { "endpointId", 0 },
                             { "message", "Fabric removed successfully" } }));
    // One fabric is left, this controller's own, which is why the node has to stay registered.
    EXPECT_EQ(env->Run([&] { return plug.Fabrics().size(); }), 1u);
    EXPECT_EQ(unpairAttempts(), 0u);
    EXPECT_TRUE(agent->IsNodeRegistered(kPlug));

    // A fabric the device does not hold: the command fails, nothing is unpaired.
    r = post("/api/v1/operationalcredentials/remove-fabric", { { "nodeId", kPlug }, { "fabricIndex", 9 } });
    // Index 9 belongs to neither fabric. If the node were unpaired regardless of the result, this
    // controller would forget a device it is still joined to.
    EXPECT_EQ(r.body["status"], "error");
    EXPECT_EQ(r.body["message"], "Failed to remove fabric");
    EXPECT_EQ(unpairAttempts(), 0u);

    // This controller's own fabric: removed, then the node is unpaired here.
    r = post("/api/v1/operationalcredentials/remove-fabric", { { "nodeId", kPlug }, { "fabricIndex", ownFabric } });
    EXPECT_EQ(r.body["status"], "ok");
    // Lets outstanding work finish before the fabrics and the log are examined.
    env->Drain();
    EXPECT_EQ(env->Run([&] { return plug.Fabrics().size(); }), 0u);
    // Exactly one attempt: the two earlier requests added none, and this one must not unpair
    // twice.
    EXPECT_EQ(unpairAttempts(), 1u);
}

TEST_F(DeviceRoutesSimulatedTest, OwnFabricIndexComesFromTheFilteredFabricsRead)
{
    // Reads the Fabrics list as text from endpoint 0, the form in which the helper below receives
    // it.
    const std::string text = agent->ReadAttribute(kPlug, 0, Clusters::OperationalCredentials::Id,
                                                   Clusters::OperationalCredentials::Attributes::Fabrics::Id, true, 0);
    // The index held by the simulated device itself is the reference, so the expected value does
    // not come from the text being parsed.
    const chip::FabricIndex own = env->Run([&] { return nodes_[kPlug]->Fabrics().front().index; });
    // Comparing optionals makes a failed parse, which gives no value, count as a mismatch; the
    // text is printed to show what was read.
    EXPECT_EQ(handlers::OperationalCredentialsHandlers::OwnFabricIndexFromRead(text), std::optional<uint8_t>(own)) << text;
}

} // namespace
