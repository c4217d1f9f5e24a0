// The JSON form of one network interface.
#include "core/matter/NetworkInterfacesJson.h"

#include <app/data-model/EncodeToBytes.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using nlohmann::json;
using namespace chip::app::Clusters::GeneralDiagnostics;

// Owns the raw address bytes; Render only lays spans over them. A test sets the members it cares
// about, and the rest describe "wlan0" of type 1 with an empty hardware address and no IP
// addresses.
struct InterfaceSpec
{
    std::string name = "wlan0";
    std::vector<uint8_t> mac;
    std::vector<std::vector<uint8_t>> ipv4;
    std::vector<std::vector<uint8_t>> ipv6;
    uint8_t type = 1;
};

// Renders the interface as a device would send it: encoded, then decoded
// from the report's bytes.
std::optional<json> Render(const InterfaceSpec & spec)
{
    // These vectors hold the span objects themselves. List keeps just a pointer and a length, so
    // both must stay alive and unresized until the value has been encoded.
    std::vector<chip::ByteSpan> ipv4, ipv6;
    for (const auto & a : spec.ipv4)
        ipv4.emplace_back(a.data(), a.size());
    for (const auto & a : spec.ipv6)
        ipv6.emplace_back(a.data(), a.size());
    Structs::NetworkInterface::Type value;
    value.name            = chip::CharSpan(spec.name.data(), spec.name.size());
    value.isOperational   = true;
    value.hardwareAddress = chip::ByteSpan(spec.mac.data(), spec.mac.size());
    value.IPv4Addresses   = chip::app::DataModel::List<const chip::ByteSpan>(ipv4.data(), ipv4.size());
    value.IPv6Addresses   = chip::app::DataModel::List<const chip::ByteSpan>(ipv6.data(), ipv6.size());
    // The cast lets a test pass any byte, whether the enumeration names it or not.
    value.type            = static_cast<InterfaceTypeEnum>(spec.type);

    // The decoded name, hardware address and lists refer into this buffer instead of copying it,
    // so the conversion to JSON has to happen before the function returns.
    std::vector<uint8_t> bytes;
    EXPECT_EQ(chip::app::DataModel::EncodeToBytes(value, bytes), CHIP_NO_ERROR);
    chip::TLV::TLVReader reader;
    reader.Init(bytes.data(), bytes.size());
    // A new reader stands before the first element; Next moves it onto the structure that Decode
    // expects.
    EXPECT_EQ(reader.Next(), CHIP_NO_ERROR);
    Structs::NetworkInterface::DecodableType decoded;
    EXPECT_EQ(decoded.Decode(reader), CHIP_NO_ERROR);
    return matter::core::NetworkInterfaceToJson(decoded);
}

// Read as 16-bit groups this is fe80, three zero groups, 0211, 22ff, fe33, 4455. The zero groups
// collapse to "::" and 0211 loses its leading zero, which gives fe80::211:22ff:fe33:4455.
const std::vector<uint8_t> kLinkLocal = { 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55 };
const std::vector<uint8_t> kFe80One   = { 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };

TEST(NetworkInterfacesJson, RendersEveryField)
{
    InterfaceSpec spec;
    spec.mac  = { 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F };
    spec.ipv4 = { { 192, 168, 1, 20 }, { 10, 0, 0, 255 } };
    spec.ipv6 = { kLinkLocal, kFe80One };
    auto rendered = Render(spec);
    ASSERT_TRUE(rendered);
    // The JSON object sorts its members by name, so the expected text is alphabetical and not in
    // the order of the struct. The address lists keep the order in which they were sent.
    EXPECT_EQ(rendered->dump(), R"({"ipv4Addresses":["192.168.1.20","10.0.0.255"],)"
                                R"("ipv6Addresses":["fe80::211:22ff:fe33:4455","fe80::1"],)"
                                R"("isOperational":true,"macAddress":"0a:1b:2c:3d:4e:5f","name":"wlan0","type":1,"typeString":"WiFi"})");
}

// IPv6 addresses come out in RFC 5952 form.
TEST(NetworkInterfacesJson, Ipv6AddressesInTheirCanonicalForm)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        const char * text;
    };
    // Each row is 16 bytes in network order, read as eight groups. In the fifth row the groups are
    // 2001, db8, 0, 0, 1, 0, 0, 1: two runs of two zeros, of which only the first becomes "::".
    const std::vector<Case> cases{
        { { 0xfd, 0, 0, 0x92, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11 }, "fd00:92::11" },
        { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }, "::1" },
        { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "::" },
        // The longest zero run is compressed; the first of two equal runs.
        { { 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1 }, "2001:db8:0:1::1" },
        { { 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1 }, "2001:db8::1:0:0:1" },
        // A single zero group stays written out.
        { { 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1 }, "2001:db8:0:1:1:1:1:1" },
        // Lower-case hexadecimal without leading zeros.
        { { 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x0A, 0xBC, 0x00, 0xFF, 0xFE, 0x0D, 0x00, 0x0E }, "fe80::abc:ff:fe0d:e" },
    };
    for (const Case & c : cases)
    {
        InterfaceSpec spec;
        spec.ipv6     = { c.bytes };
        auto rendered = Render(spec);
        ASSERT_TRUE(rendered);
        EXPECT_EQ((*rendered)["ipv6Addresses"][0], c.text);
    }
}

TEST(NetworkInterfacesJson, EmptyAddressesAndTypeNames)
{
    struct Case
    {
        uint8_t type;
        const char * name;
    } cases[] = { { 0, "Unspecified" }, { 1, "WiFi" }, { 2, "Ethernet" }, { 3, "Cellular" }, { 4, "Thread" }, { 5, "Unknown" },
                  { 255, "Unknown" } };
    // The number is passed through even where the name is "Unknown", as for 5 and 255. Empty
    // addresses must give an empty string and empty arrays; a member that was left out would read
    // as null and fail these comparisons.
    for (const auto & c : cases)
    {
        InterfaceSpec spec;
        spec.type     = c.type;
        auto rendered = Render(spec);
        ASSERT_TRUE(rendered);
        EXPECT_EQ((*rendered)["type"], c.type);
        EXPECT_EQ((*rendered)["typeString"], c.name);
        EXPECT_EQ((*rendered)["macAddress"], "");
        EXPECT_EQ((*rendered)["ipv4Addresses"], json::array());
        EXPECT_EQ((*rendered)["ipv6Addresses"], json::array());
    }
}

TEST(NetworkInterfacesJson, AnAddressOfTheWrongLengthGivesNoValue)
{
    // The first address is valid, so this shows that one bad entry voids the whole interface
    // instead of being skipped.
    InterfaceSpec badIpv4;
    badIpv4.ipv4 = { { 192, 168, 1, 20 }, { 1, 2, 3, 4, 5 } };
    EXPECT_FALSE(Render(badIpv4));

    InterfaceSpec badIpv6;
    // Four bytes would do for IPv4, but an entry in the IPv6 list needs 16.
    badIpv6.ipv6 = { { 1, 2, 3, 4 } };
    EXPECT_FALSE(Render(badIpv6));
}

} // namespace
