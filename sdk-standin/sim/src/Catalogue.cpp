/*
 * Finds JSON device descriptions on disk and turns them into simulated nodes. Describe reads one
 * entry by name, and Build creates its endpoints and clusters, then fills in what the root
 * endpoint still lacks. Names, features and attributes are resolved through the cluster schema,
 * and a mismatch throws with the place in the description, so a caller never receives a half-built
 * node.
 */
#include <sim/Catalogue.h>

#include <app-common/zap-generated/cluster-objects.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <stdexcept>

#ifndef CHIP_SIM_CATALOGUE_DIR
// Used when the build defines no directory; being relative, it is resolved against the process's
// working directory.
#define CHIP_SIM_CATALOGUE_DIR "catalogue"
#endif

namespace chip {
namespace sim {
namespace {

using json         = nlohmann::json;
namespace Clusters = app::Clusters;

// Being noreturn, it ends the caller's path, which is why pointers checked just before a call are
// used afterwards without an else.
[[noreturn]] void Fail(const std::string & where, const std::string & what)
{
    throw std::runtime_error("device description " + where + ": " + what);
}

// Combines both notations: a featureMap of 1 plus a named feature whose bit is 4 gives 5. With
// neither key the map is 0.
uint32_t FeatureMapOf(const ClusterDef & def, const json & cluster, const std::string & where)
{
    uint32_t map = 0;
    if (cluster.contains("featureMap"))
    {
        // Negative numbers and fractions such as 1.0 are rejected here, because the JSON library
        // does not class them as unsigned.
        if (!cluster["featureMap"].is_number_unsigned())
            Fail(where, "featureMap must be an unsigned number");
        map = cluster["featureMap"].get<uint32_t>();
    }
    if (cluster.contains("features"))
    {
        if (!cluster["features"].is_array())
            Fail(where, "features must be an array of names");
        for (const auto & name : cluster["features"])
        {
            // An entry that is not a string is treated as bit 0, so it fails the same way as an
            // unknown name.
            uint32_t bit = name.is_string() ? def.FeatureBit(name.get<std::string>()) : 0;
            if (bit == 0)
                Fail(where, "unknown feature " + name.dump());
            map |= bit;
        }
    }
    return map;
}

void SetAttributes(Node & node, EndpointId endpoint, const ClusterDef & def, const json & attributes, const std::string & where)
{
    if (!attributes.is_object())
        Fail(where, "attributes must be an object");
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
    {
        const AttributeDef * attribute = def.FindAttribute(it.key());
        if (attribute == nullptr)
            Fail(where, std::string(def.name) + " has no attribute " + it.key());
        // null for an attribute that cannot be null means "this device does not have it".
        if (it.value().is_null() && !attribute->nullable)
            continue;
        Bytes bytes;
        std::string error;
        if (JsonToTlv(attribute->type, attribute->nullable, it.value(), bytes, error) != CHIP_NO_ERROR)
            Fail(where + "." + it.key(), error);
        node.SetAttributeBytes(endpoint, def.id, attribute->id, std::move(bytes));
    }
}

// Values the root endpoint's clusters take when the description leaves them out.
void FillRootDefaults(Node & node, const std::string & name, const json & explicitBasic)
{
    namespace B = Clusters::BasicInformation::Attributes;
    // The test is for the key, not the value, so an explicit null also blocks the default and the
    // attribute stays absent.
    auto defaultValue = [&](AttributeId id, const char * attributeName, const json & value) {
        if (explicitBasic.contains(attributeName))
            return; // given, or left out on purpose with null
        node.SetAttributeJson(kRootEndpointId, Clusters::BasicInformation::Id, id, value);
    };
    defaultValue(B::DataModelRevision::Id, "DataModelRevision", 17);
    defaultValue(B::VendorName::Id, "VendorName", "Tavru Test Devices");
    defaultValue(B::VendorID::Id, "VendorID", 0xFFF1);
    defaultValue(B::ProductName::Id, "ProductName", name);
    defaultValue(B::ProductID::Id, "ProductID", 0x8000);
    defaultValue(B::NodeLabel::Id, "NodeLabel", "");
    defaultValue(B::Location::Id, "Location", "XX");
    defaultValue(B::HardwareVersion::Id, "HardwareVersion", 1);
    defaultValue(B::HardwareVersionString::Id, "HardwareVersionString", "1.0");
    defaultValue(B::SoftwareVersion::Id, "SoftwareVersion", 1);
    defaultValue(B::SoftwareVersionString::Id, "SoftwareVersionString", "1.0.0");
    // Derived from the device name, so "lamp" gives "SIM-lamp" and differently named devices can
    // be told apart.
    defaultValue(B::SerialNumber::Id, "SerialNumber", "SIM-" + name);
    defaultValue(B::UniqueID::Id, "UniqueID", "uid-" + name);
}

} // namespace

std::string Catalogue::Directory()
{
    return CHIP_SIM_CATALOGUE_DIR;
}

std::vector<std::string> Catalogue::Names()
{
    std::vector<std::string> names;
    // A directory that cannot be opened yields an empty list, not an exception.
    if (DIR * dir = opendir(Directory().c_str()))
    {
        while (dirent * entry = readdir(dir))
        {
            std::string file = entry->d_name;
            // Needs more than the five characters of the suffix, so a file called just ".json" is
            // skipped; "lamp.json" becomes "lamp".
            if (file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0)
                names.push_back(file.substr(0, file.size() - 5));
        }
        closedir(dir);
    }
    // readdir promises no order, so sorting keeps the result the same between runs and machines.
    std::sort(names.begin(), names.end());
    return names;
}

json Catalogue::Describe(const std::string & name)
{
    // The name becomes part of a path, so separators and ".." are refused to keep the lookup
    // inside the catalogue directory.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        throw std::runtime_error("not a catalogue entry name: " + name);
    std::ifstream file(Directory() + "/" + name + ".json");
    if (!file)
        throw std::runtime_error("no catalogue entry " + name + " in " + Directory());
    try
    {
        return json::parse(file);
    }
    catch (const json::exception & e)
    {
        // Rethrown as runtime_error so that a parse failure names the entry and has the same type
        // as the other failures of this method.
        throw std::runtime_error("catalogue entry " + name + " is not valid JSON: " + e.what());
    }
}

// Works on a description from any source, not just a catalogue file. Values of the wrong JSON type
// that are not checked through Fail surface as the JSON library's own exceptions.
std::unique_ptr<Node> Catalogue::Build(const json & description)
{
    if (!description.is_object())
        Fail("", "must be an object");
    const std::string name = description.value("name", std::string("device"));
    auto node              = std::make_unique<Node>(name);

    if (description.contains("settings"))
    {
        // Only keys that are present overwrite the node's settings; the rest keep the values the
        // Node was constructed with.
        const json & settings = description["settings"];
        if (settings.contains("maxReportPayloadBytes"))
            node->Settings().maxReportPayloadBytes = settings["maxReportPayloadBytes"].get<size_t>();
        if (settings.contains("chunkEveryList"))
            node->Settings().chunkEveryList = settings["chunkEveryList"].get<bool>();
        if (settings.contains("maxIntervalSeconds"))
            node->Settings().maxIntervalSeconds.SetValue(settings["maxIntervalSeconds"].get<uint16_t>());
    }

    const json endpoints = description.value("endpoints", json::array());
    if (!endpoints.is_array())
        Fail(name, "endpoints must be an array");
    // The whole list is scanned before any endpoint is added, so a root described last is still
    // found and not added twice. An endpoint without an id counts as -1 here and is rejected in
    // the main loop.
    bool hasRoot = false;
    for (const auto & endpoint : endpoints)
        hasRoot = hasRoot || endpoint.value("id", -1) == 0;
    if (!hasRoot)
        node->AddEndpoint(kRootEndpointId, { DeviceTypeEntry{ 22, 1 } });

    // Stays empty when the description has no BasicInformation attributes on the root, in which
    // case every default applies.
    json basicInformation = json::object();
    for (const auto & endpoint : endpoints)
    {
        if (!endpoint.contains("id") || !endpoint["id"].is_number_unsigned())
            Fail(name, "every endpoint needs an unsigned id");
        const EndpointId id = endpoint["id"].get<EndpointId>();
        const std::string where = name + " endpoint " + std::to_string(id);
        std::vector<DeviceTypeEntry> types;
        // A device type must carry "type", since at() throws without it; a missing revision
        // becomes 1.
        for (const auto & type : endpoint.value("deviceTypes", json::array()))
            types.push_back(DeviceTypeEntry{ type.at("type").get<DeviceTypeId>(), type.value("revision", uint16_t(1)) });
        if (id == kRootEndpointId && types.empty())
            types.push_back(DeviceTypeEntry{ 22, 1 });
        Optional<EndpointId> parent;
        if (endpoint.contains("parent"))
            parent.SetValue(endpoint["parent"].get<EndpointId>());
        EndpointInstance & instance = node->AddEndpoint(id, types, parent);
        for (const auto & client : endpoint.value("clientClusters", json::array()))
            instance.clientClusters.push_back(client.get<ClusterId>());

        const json clusters = endpoint.value("clusters", json::object());
        for (auto it = clusters.begin(); it != clusters.end(); ++it)
        {
            const ClusterDef * def = FindClusterDef(it.key());
            if (def == nullptr)
                Fail(where, "unknown cluster " + it.key());
            const std::string clusterWhere = where + " " + it.key();
            // The cluster must exist before its settings and attributes can be applied. Attributes
            // come last, after Configure.
            ClusterInstance & cluster      = node->AddCluster(id, def->id, FeatureMapOf(*def, it.value(), clusterWhere));
            if (it.value().contains("revision"))
                cluster.revision = it.value()["revision"].get<uint16_t>();
            // Settings for a cluster that has no behaviour are ignored.
            if (it.value().contains("settings") && cluster.behaviour)
                cluster.behaviour->Configure(it.value()["settings"]);
            if (it.value().contains("attributes"))
            {
                SetAttributes(*node, id, *def, it.value()["attributes"], clusterWhere);
                // The raw JSON is kept because an attribute skipped for null leaves no trace on
                // the node, and FillRootDefaults has to tell it from one never mentioned.
                if (id == kRootEndpointId && def->id == Clusters::BasicInformation::Id)
                    basicInformation = it.value()["attributes"];
            }
        }
    }

    // Runs after the described clusters, so HasCluster protects those already configured and only
    // absent ones are added.
    for (ClusterId rootCluster : { Clusters::BasicInformation::Id, Clusters::GeneralCommissioning::Id, Clusters::OperationalCredentials::Id,
                                   Clusters::AdministratorCommissioning::Id, Clusters::GeneralDiagnostics::Id })
        if (!node->HasCluster(kRootEndpointId, rootCluster))
            node->AddCluster(kRootEndpointId, rootCluster);
    // Comes after the loop above, which guarantees that BasicInformation exists to receive the
    // values.
    FillRootDefaults(*node, name, basicInformation);
    return node;
}

} // namespace sim
} // namespace chip
