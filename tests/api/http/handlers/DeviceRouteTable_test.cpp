// The route rows of the device, identify, remove-fabric, attribute, window
// covering, thermostat and smoke/CO alarm classes, in their matching order.
#include "api/http/handlers/AttributeHandlers.h"
#include "api/http/handlers/DeviceHandlers.h"
#include "api/http/handlers/IdentifyHandlers.h"
#include "api/http/handlers/OperationalCredentialsHandlers.h"
#include "api/http/handlers/SmokeCoAlarmHandlers.h"
#include "api/http/handlers/ThermostatHandlers.h"
#include "api/http/handlers/WindowCoveringHandlers.h"

#include "core/matter/MatterAgent.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace {

namespace http = boost::beast::http;

using Row = std::tuple<http::verb, std::string, bool>;

// Builds one handler, lets it register its routes and keeps only the method, pattern and prefix
// flag of each. The callbacks cannot be compared, and the returned rows do not depend on the
// handler, which is gone when the function returns.
template <typename Handler>
std::vector<Row> RowsOf(MatterAgent & agent, const nlohmann::json & config)
{
    Handler handler(agent, config);
    // Declared after the handler, so the routes and their callbacks are destroyed before it.
    std::vector<handlers::Route> routes;
    // Registration appends to the caller's vector, which lets several handlers fill one table;
    // starting from an empty one isolates the rows of this class.
    handler.RegisterRoutes(routes);
    std::vector<Row> rows;
    for (const auto & r : routes)
        rows.emplace_back(r.method, r.pattern, r.isPrefix);
    return rows;
}

// The vectors are compared element by element, so a moved, added or missing row fails just as a
// changed pattern does. A new route has to be entered here at the position where it is registered.
TEST(DeviceRouteTableTest, RowsInMatchingOrder)
{
    // Declared before the agent so that it outlives it and is still in place while the agent is
    // destroyed.
    testsupport::LogCapture logs;
    // The agent is only constructed: listing routes needs a reference to it, but no running stack
    // and no devices.
    MatterAgent agent;
    // An empty object is enough, as registering routes requires no setting.
    const nlohmann::json config = nlohmann::json::object();
    const auto G = http::verb::get;
    const auto P = http::verb::post;

    // The flag marks a pattern that matches as a prefix. "move-to-level" is itself the beginning
    // of "move-to-level-with-on-off", so these two must stay exact: as a prefix, the shorter one
    // would also match requests meant for the longer one. The commands that change a device are
    // exact POST rows, and the GET rows are prefixes except device-list and bootstrap.
    EXPECT_EQ(RowsOf<handlers::DeviceHandlers>(agent, config), (std::vector<Row>{
                                                                   { G, "/api/v1/basic-info", true },
                                                                   { G, "/api/v1/network-interfaces", true },
                                                                   { G, "/api/v1/up-time", true },
                                                                   { G, "/api/v1/device-type", true },
                                                                   { G, "/api/v1/device-status", true },
                                                                   { G, "/api/v1/matter-info", true },
                                                                   { G, "/api/v1/thread-topology", true },
                                                                   { G, "/api/v1/levelcontrol/current-level", true },
                                                                   { G, "/api/v1/device-list", false },
                                                                   { G, "/api/v1/bootstrap", false },
                                                                   { G, "/api/v1/doorlock/state", true },
                                                                   { P, "/api/v1/onoff/toggle", false },
                                                                   { P, "/api/v1/onoff/on", false },
                                                                   { P, "/api/v1/onoff/off", false },
                                                                   { P, "/api/v1/levelcontrol/move-to-level", false },
                                                                   { P, "/api/v1/levelcontrol/move-to-level-with-on-off", false },
                                                                   { P, "/api/v1/colorcontrol/move-to-color-temperature", false },
                                                                   { P, "/api/v1/colorcontrol/move-to-hue-and-saturation", false },
                                                                   { P, "/api/v1/doorlock/lock", false },
                                                                   { P, "/api/v1/doorlock/unlock", false },
                                                               }));
    // The two rows differ in method as well as path: starting to identify is a POST, asking which
    // nodes are identifying is a GET.
    EXPECT_EQ(RowsOf<handlers::IdentifyHandlers>(agent, config),
              (std::vector<Row>{ { P, "/api/v1/identify/identify", false }, { G, "/api/v1/identify/active", false } }));
    EXPECT_EQ(RowsOf<handlers::OperationalCredentialsHandlers>(agent, config),
              (std::vector<Row>{ { P, "/api/v1/operationalcredentials/remove-fabric", false } }));
    // Reading attributes is registered as a POST, so a GET on the same path does not match this
    // row.
    EXPECT_EQ(RowsOf<handlers::AttributeHandlers>(agent, config), (std::vector<Row>{ { P, "/api/v1/attributes/read", false } }));
    // Lift and tilt each have a value and a percentage route. The patterns differ only near their
    // end, which makes a swapped pair easy to overlook.
    EXPECT_EQ(RowsOf<handlers::WindowCoveringHandlers>(agent, config),
              (std::vector<Row>{ { P, "/api/v1/windowcovering/up-or-open", false },
                                 { P, "/api/v1/windowcovering/down-or-close", false },
                                 { P, "/api/v1/windowcovering/stop-motion", false },
                                 { P, "/api/v1/windowcovering/go-to-lift-value", false },
                                 { P, "/api/v1/windowcovering/go-to-lift-percentage", false },
                                 { P, "/api/v1/windowcovering/go-to-tilt-value", false },
                                 { P, "/api/v1/windowcovering/go-to-tilt-percentage", false } }));
    // Both setpoints have a route of their own, so heating or cooling is chosen by the path and
    // not by a member of the body.
    EXPECT_EQ(RowsOf<handlers::ThermostatHandlers>(agent, config),
              (std::vector<Row>{ { P, "/api/v1/thermostat/setpoint-raise-lower", false },
                                 { P, "/api/v1/thermostat/set-system-mode", false },
                                 { P, "/api/v1/thermostat/set-occupied-cooling-setpoint", false },
                                 { P, "/api/v1/thermostat/set-occupied-heating-setpoint", false } }));
    EXPECT_EQ(RowsOf<handlers::SmokeCoAlarmHandlers>(agent, config),
              (std::vector<Row>{ { P, "/api/v1/smokecoalarm/self-test-request", false } }));
}

} // namespace
