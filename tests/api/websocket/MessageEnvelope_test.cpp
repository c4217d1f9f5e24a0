/*
 * Checks the JSON envelope that WebSocket messages share: validating the type, name and data
 * members, building and serialising an envelope, and reading its name. Bad input gives an error
 * text or an empty name, not an exception.
 */
#include "api/websocket/MessageEnvelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MessageEnvelopeTest, ValidationReportsTheFirstMissingMember)
{
    const std::string type = "Missing 'type' field or not a string";
    const std::string name = "Missing 'name' field or not a string";
    const std::string data = "Missing 'data' field or not an array";
    // Members are checked in the order type, name, data, so "{}" reports type although all three
    // are missing. Extra members such as id are ignored.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { R"({"type":"query","name":"x","data":[]})", std::nullopt },
        { R"({"type":"query","name":"x","data":[],"id":7})", std::nullopt },
        { R"({})", type },
        { R"([1])", type },
        { R"(5)", type },
        { R"({"type":1,"name":"x","data":[]})", type },
        { R"({"type":"q","data":[]})", name },
        { R"({"type":"q","name":null,"data":[]})", name },
        { R"({"type":"q","name":"x"})", data },
        { R"({"type":"q","name":"x","data":{}})", data },
    };
    for (const auto & [text, expected] : cases)
        EXPECT_EQ(wsenvelope::ValidateEnvelope(nlohmann::json::parse(text)), expected) << text;
}

TEST(MessageEnvelopeTest, SerialisesCompactSortedAndNeverThrowsOnBadUtf8)
{
    // nlohmann::json keeps object keys sorted by default, so data comes first in the text.
    EXPECT_EQ(wsenvelope::Serialize(wsenvelope::BuildEnvelope("event", "heartbeat", nlohmann::json::array({ { { "nodeId", 5 } } }))),
              R"({"data":[{"nodeId":5}],"name":"heartbeat","type":"event"})");
    // The byte 0xFF is never valid in UTF-8, and a plain dump() would throw on it. Here it becomes
    // U+FFFD, the bytes EF BF BD.
    const nlohmann::json event = wsenvelope::BuildEnvelope("event", "status", nlohmann::json::array({ std::string("lamp\xff") }));
    EXPECT_EQ(wsenvelope::Serialize(event), "{\"data\":[\"lamp\xEF\xBF\xBD\"],\"name\":\"status\",\"type\":\"event\"}");
}

TEST(MessageEnvelopeTest, NameOnlyFromAStringMember)
{
    EXPECT_EQ(wsenvelope::NameOf(nlohmann::json::parse(R"({"name":"status"})")), "status");
    EXPECT_EQ(wsenvelope::NameOf(nlohmann::json::parse(R"({"name":5})")), "");
    EXPECT_EQ(wsenvelope::NameOf(nlohmann::json::parse(R"(["name"])")), "");
}

} // namespace
