/*
 * Turns one decoded network interface into a JSON object, or into no value if one of its addresses
 * cannot be rendered. NetworkInterfaceToJson fills in the plain members and runs AddressesToJson
 * once per family, passing the expected byte length and the matching text function. A single bad
 * address drops the whole interface, so callers do not get a shortened address list.
 */
#include "core/matter/NetworkInterfacesJson.h"

#include "core/matter/HexText.h"

#include <spdlog/spdlog.h>

#include <arpa/inet.h>

#include <string>

namespace matter {
namespace core {

namespace {

using AddressList = chip::app::DataModel::DecodableList<chip::ByteSpan>;

std::string IPv4Text(chip::ByteSpan address)
{
    // Reads four bytes unchecked; AddressesToJson has verified the length. The bytes are formatted
    // as numbers, so 0x0A prints as 10.
    const uint8_t * b = address.data();
    return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
}

// RFC 5952 form: the longest run of zero groups compressed, lower case.
std::string IPv6Text(chip::ByteSpan address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, address.data(), text, sizeof(text)) == nullptr)
        return std::string();
    return text;
}

std::optional<nlohmann::json> AddressesToJson(const AddressList & list, const std::string & name, const char * family,
                                              size_t length, std::string (*toText)(chip::ByteSpan))
{
    nlohmann::json addresses = nlohmann::json::array();
    auto it                  = list.begin();
    while (it.Next())
    {
        const chip::ByteSpan & address = it.GetValue();
        // This check guards toText, which reads 4 or 16 bytes without looking at the size.
        if (address.size() != length)
        {
            spdlog::warn("Network interface {} has an {} address of {} bytes", name, family, address.size());
            return std::nullopt;
        }
        addresses.push_back(toText(address));
    }
    // Next() returns false both at the end of the list and on a decoding error, so the status
    // tells them apart. An empty list that decodes gives an empty array.
    if (it.GetStatus() != CHIP_NO_ERROR)
    {
        spdlog::warn("Network interface {} {} address list failed to decode", name, family);
        return std::nullopt;
    }
    return addresses;
}

const char * InterfaceTypeName(uint8_t type)
{
    switch (type)
    {
    case 0:
        return "Unspecified";
    case 1:
        return "WiFi";
    case 2:
        return "Ethernet";
    case 3:
        return "Cellular";
    case 4:
        return "Thread";
    default:
        return "Unknown";
    }
}

} // namespace

std::optional<nlohmann::json>
NetworkInterfaceToJson(const chip::app::Clusters::GeneralDiagnostics::Structs::NetworkInterface::DecodableType & networkInterface)
{
    nlohmann::json object;
    // The span carries a length and need not end in a NUL, so the string is built from both.
    const std::string name(networkInterface.name.data(), networkInterface.name.size());
    object["name"] = name;
    spdlog::debug("Processing network interface: {}", name);
    object["isOperational"] = networkInterface.isOperational;
    object["macAddress"]    = LowerHexOctets(networkInterface.hardwareAddress, ":");

    auto ipv4 = AddressesToJson(networkInterface.IPv4Addresses, name, "IPv4", 4, IPv4Text);
    if (!ipv4)
        return std::nullopt;
    object["ipv4Addresses"] = std::move(*ipv4);

    auto ipv6 = AddressesToJson(networkInterface.IPv6Addresses, name, "IPv6", 16, IPv6Text);
    if (!ipv6)
        return std::nullopt;
    object["ipv6Addresses"] = std::move(*ipv6);

    // The number is kept beside its name, so a value the table lacks, such as 9, still shows as 9
    // with "Unknown".
    const auto type       = static_cast<uint8_t>(networkInterface.type);
    object["type"]       = type;
    object["typeString"] = InterfaceTypeName(type);
    return object;
}

} // namespace core
} // namespace matter
