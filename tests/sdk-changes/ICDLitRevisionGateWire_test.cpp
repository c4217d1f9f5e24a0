// The ICD LIT revision gate as the network commissioning meets it: matter.js
// devices with and without ICD Management on their root endpoint, each in a
// namespace of its own, are paired with PASE over the wire; the
// ReadCommissioningInfo stage reads their root endpoint and the commissioner
// parses what came back through its commissioning cache and ParseICDInfo.
// matter.js gives the cluster at revision 3 only, so the rows with an older
// or missing revision stay with the in-process tests. Skipped where
// namespaces cannot be made or matter.js is not installed.
#include "support/MatterJsLightFixture.h"

#include "ICDLitRevisionGateWireParse.h"

#include <lib/support/SetupDiscriminator.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using chip::Transport::PaseAnswer;

class MatterJsIcdGateTest : public tavru::test::MatterJsLightTest
{
protected:
    MatterJsIcdGateTest() : MatterJsLightTest("icdg-ctl", "icdg-dev") {}

    struct Outcome
    {
        CHIP_ERROR read = CHIP_ERROR_TIMEOUT, parse = CHIP_ERROR_TIMEOUT;
        chip::Controller::ICDManagementClusterInfo icd;
    };

    // PASE to the instance, the ReadCommissioningInfo stage, then the parse.
    Outcome Commission(const std::string & instance)
    {
        std::promise<PaseAnswer> pase;
        OnLoop([&] {
            transport_.EstablishPase(instance, kPasscode, [&](PaseAnswer a) { pase.set_value(a); });
            return 0;
        });
        auto paseAnswer = pase.get_future();
        Outcome outcome;
        if (paseAnswer.wait_for(60s) != std::future_status::ready || paseAnswer.get() != PaseAnswer::kEstablished)
        {
            ADD_FAILURE() << "no PASE session with " << instance;
            return outcome;
        }
        std::promise<Outcome> done;
        OnLoop([&] {
            transport_.ReadCommissioningInfo(instance, [&](CHIP_ERROR error, const chip::Controller::ReadCommissioningInfo & read,
                                                           const std::vector<chip::Transport::AttributeReportIB> & icd) {
                Outcome o;
                o.read = error;
                chip::Controller::ReadCommissioningInfo info = read;
                if (error == CHIP_NO_ERROR)
                    o.parse = tavru::test::ParseIcdReports(icd, info);
                o.icd = info.icd;
                done.set_value(o);
            });
            return 0;
        });
        auto answer = done.get_future();
        if (answer.wait_for(30s) == std::future_status::ready)
            outcome = answer.get();
        OnLoop([&] {
            transport_.ClosePase(instance);
            return 0;
        });
        return outcome;
    }
};

TEST_F(MatterJsIcdGateTest, WhatTheGateDecidesForRealDevices)
{
    struct Row
    {
        const char * kind; // "" is the plain light, without ICD Management
        uint16_t discriminator;
        bool isLIT, checkIn;
        uint32_t hint;
        uint32_t idleSeconds, activeMs;
        uint16_t thresholdMs;
    };
    const std::vector<Row> rows{
        { "", kDiscriminator, false, false, 0, 0, 0, 0 },
        // Check-in, user active mode trigger and LIT at revision 3: LIT stays.
        { "icd-lit", 3851, true, true, 0x1 /* power cycle */, 3600, 300, 5000 },
        // Check-in without LIT: a short-idle ICD, durations read.
        { "icd-sit", 3852, false, true, 0, 30, 200, 300 },
    };
    for (const Row & row : rows)
    {
        SCOPED_TRACE(*row.kind ? row.kind : "light");
        if (*row.kind)
        {
            light_.reset(); // frees the port for the next device
            light_ = std::make_unique<tavru::test::MatterJsLight>(device_.name(), storage_ / row.kind, kPasscode, row.discriminator,
                                                                  5540, row.kind);
            ASSERT_TRUE(light_->WaitReady(60s)) << "the matter.js device did not start; see " << light_->LogPath();
        }
        chip::SetupDiscriminator discriminator;
        discriminator.SetLongValue(row.discriminator);
        auto node = Discover(discriminator);
        ASSERT_TRUE(node) << "not discovered";
        const Outcome outcome = Commission(node->instanceName);
        ASSERT_EQ(outcome.read, CHIP_NO_ERROR) << chip::ErrorStr(outcome.read);
        ASSERT_EQ(outcome.parse, CHIP_NO_ERROR) << chip::ErrorStr(outcome.parse);
        EXPECT_EQ(outcome.icd.isLIT, row.isLIT);
        EXPECT_EQ(outcome.icd.checkInProtocolSupport, row.checkIn);
        EXPECT_EQ(outcome.icd.userActiveModeTriggerHint, row.hint);
        EXPECT_EQ(outcome.icd.idleModeDuration, row.idleSeconds);
        EXPECT_EQ(outcome.icd.activeModeDuration, row.activeMs);
        EXPECT_EQ(outcome.icd.activeModeThreshold, row.thresholdMs);
    }
}

} // namespace
