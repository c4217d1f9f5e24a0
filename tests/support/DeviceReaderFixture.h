// A device reader on a simulated network: the fixture that checks no
// interaction object is left behind, with an AttributeReader and an
// initialised MatterDeviceReader whose waits are short, logging into a capture.
// Header-only: only tests that link chip_sim include it.
#pragma once

#include "config/ConfigManager.h"
#include "core/matter/AttributeReader.h"
#include "core/matter/MatterDeviceReader.h"
#include "support/LogCapture.h"
#include "support/SimClockDriver.h"
#include "support/sim_test_helpers.h"

#include <sim/Catalogue.h>

#include <memory>

namespace testsupport {

class DeviceReaderTest : public chip::sim::testing::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        attributeReader = std::make_unique<AttributeReader>(&env->Commissioner());
        config.getConfig()["matter"]["attributeRead"]["timeoutSeconds"] = 5;
        reader.SetWaits(waits);
        ASSERT_TRUE(reader.Initialize(&env->Commissioner(), attributeReader.get(), &config));
    }

    // Runs a read while the simulated clock moves, so that session and
    // response time-outs happen without real waiting.
    template <class Fn>
    auto Call(Fn && fn)
    {
        return CallWhileAdvancing(*env, std::forward<Fn>(fn));
    }

    chip::sim::Node & AddNode(const std::string & catalogueName, chip::NodeId nodeId)
    {
        return env->AddCommissionedNode(catalogueName, nodeId);
    }

    chip::sim::Node & AddDescribedNode(const nlohmann::json & description, chip::NodeId nodeId)
    {
        std::unique_ptr<chip::sim::Node> built = chip::sim::Catalogue::Build(description);
        chip::sim::Node * node                 = nullptr;
        env->Run([&] {
            node = &env->GetNetwork().AddNode(std::move(built));
            env->Controller().Commission(*node, nodeId);
        });
        return *node;
    }

    template <class Fn>
    void OnNode(chip::sim::Node & node, Fn && fn)
    {
        env->Run([&] { fn(node); });
    }

    // Before the readers, so that they log here.
    LogCapture capture;
    ConfigManager config;
    DeviceReadWaits waits{ std::chrono::milliseconds(3000), std::chrono::milliseconds(3000), std::chrono::milliseconds(3000),
                           std::chrono::milliseconds(30) };
    std::unique_ptr<AttributeReader> attributeReader;
    MatterDeviceReader reader;
};

} // namespace testsupport
