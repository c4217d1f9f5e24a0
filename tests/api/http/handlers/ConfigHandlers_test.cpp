/*
 * Covers three independent operations on the configuration: updating the stored document from a
 * request body, hiding a secret before the document is shown, and generating a nonce. The update
 * changes the document in place and replaces each named top-level member as a whole, whereas
 * masking returns a changed copy and leaves its input alone. The nonce is checked for its format
 * and for not repeating.
 */
#include "api/http/handlers/ConfigHandlers.h"

#include <gtest/gtest.h>

#include <set>

using handlers::ConfigHandlers;
using nlohmann::json;

namespace {

TEST(ConfigHandlersTest, TopLevelMembersAreReplacedWhole)
{
    struct Case
    {
        const char * name;
        json document;
        json body;
        json expected;
    };
    // In the first case listenPort disappears, because the new "matter" value takes the place of
    // the old one; a client must send the complete member. Array items are stored under "0", "1"
    // and so on, which overwrites a member already named "0". Only a null body leaves the
    // document's type alone; otherwise a document that is no object is turned into one and its old
    // content is dropped.
    const Case cases[] = {
        { "object body replaces, no merge", json::parse(R"({"version":"1","matter":{"listenPort":5541,"commandTimeout":{"seconds":3}}})"),
          json::parse(R"({"matter":{"commandTimeout":{"seconds":5}}})"),
          json::parse(R"({"version":"1","matter":{"commandTimeout":{"seconds":5}}})") },
        { "absent member is created", json::parse(R"({"a":1})"), json::parse(R"({"b":null})"), json::parse(R"({"a":1,"b":null})") },
        { "no configuration file", json(), json::parse(R"({"version":"2.0"})"), json::parse(R"({"version":"2.0"})") },
        { "array items under their index", json::parse(R"({"0":"old","x":1})"), json::parse(R"([true,{"k":2}])"),
          json::parse(R"({"0":true,"1":{"k":2},"x":1})") },
        { "scalar under the empty key", json(), json(42), json::parse(R"({"":42})") },
        { "null changes nothing", json::parse(R"({"a":1})"), json(), json::parse(R"({"a":1})") },
        { "null body keeps a null document", json(), json(), json() },
        { "empty object makes a null document an object", json(), json::object(), json::object() },
        { "array document becomes an object", json::parse("[1,2]"), json::parse(R"({"a":1})"), json::parse(R"({"a":1})") },
    };
    for (const Case & c : cases)
    {
        // The update works in place, so it gets a copy of the constant case data.
        json document = c.document;
        ConfigHandlers::ReplaceTopLevelMembers(document, c.body);
        EXPECT_EQ(document, c.expected) << c.name;
    }
}

TEST(ConfigHandlersTest, DefaultIpkIsMaskedInACopy)
{
    const json document = json::parse(R"({"matter":{"defaultIpk":"secret-secret-12","listenPort":1},"defaultIpk":"top"})");
    const json shown    = ConfigHandlers::MaskSecrets(document);
    EXPECT_EQ(shown["matter"]["defaultIpk"], ConfigHandlers::kMaskedValue);
    EXPECT_EQ(shown["matter"]["listenPort"], 1);
    EXPECT_EQ(shown["defaultIpk"], "top"); // only the matter setting is a secret
    // The original must keep the real key, since masking is meant for display only.
    EXPECT_EQ(document["matter"]["defaultIpk"], "secret-secret-12");

    // Documents without the setting, or whose shape cannot hold it, come back as they were, and no
    // member is added.
    for (const char * unchanged : { "null", "[1]", R"({"matter":"x"})", R"({"matter":{"listenPort":1}})" })
        EXPECT_EQ(ConfigHandlers::MaskSecrets(json::parse(unchanged)), json::parse(unchanged)) << unchanged;
    // A non-string value is masked too: what it holds is not shown either way.
    EXPECT_EQ(ConfigHandlers::MaskSecrets(json::parse(R"({"matter":{"defaultIpk":[1,2]}})"))["matter"]["defaultIpk"],
              ConfigHandlers::kMaskedValue);
}

} // namespace

namespace {

TEST(ConfigHandlersTest, CsrNonceIsFreshEachTime)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        const std::string nonce = ConfigHandlers::generateCSRNonce();
        // 64 hex digits stand for 32 bytes; a wrong length ends the test at once.
        ASSERT_EQ(nonce.size(), 64u);
        EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos) << nonce;
        seen.insert(nonce);
    }
    // With this many random bytes a chance repeat is practically impossible, so a smaller set
    // means that nonces are being reused.
    EXPECT_EQ(seen.size(), 64u);
}

} // namespace
