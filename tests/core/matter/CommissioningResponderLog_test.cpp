/*
 * Exercises a log that remembers which addresses answered for a service instance, newest first.
 * Record adds or refreshes a sighting under the upper-cased instance name; Responders and
 * Sightings read them back, leaving out those older than the given age. Two limits shape what is
 * kept: eight addresses for an instance, and 64 instances. The tests pass every time in as an
 * argument, so ages are exact and nothing has to sleep.
 */
#include "core/matter/CommissioningResponderLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <cstdio>
#include <vector>

namespace {

using matter::core::CommissioningResponderLog;
using matter::core::kResponderSightingMaxAge;
using namespace std::chrono_literals;

// A fixed point one day after the clock's epoch, so taking the maximum age from it does not reach
// back before the epoch.
const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::time_point{} + 24h;

// Joins address and interface so that one string comparison covers both. An empty interface leaves
// a bare % at the end.
std::vector<std::string> Describe(const std::vector<CommissioningResponderLog::ResponderSighting> & sightings)
{
    std::vector<std::string> out;
    for (const auto & s : sightings)
        out.push_back(s.address + "%" + s.interfaceName);
    return out;
}

TEST(CommissioningResponderLog, KeepsTheEightLatestDistinctAddressesNewestFirst)
{
    CommissioningResponderLog log;
    for (int i = 1; i <= 9; ++i)
        log.Record("ABCD._matterc._udp.local", "192.168.1." + std::to_string(i), "br0", kStart + std::chrono::seconds(i));

    EXPECT_EQ(log.Responders("ABCD._matterc._udp.local", kResponderSightingMaxAge, kStart + 10s),
              (std::vector<std::string>{ "192.168.1.9", "192.168.1.8", "192.168.1.7", "192.168.1.6", "192.168.1.5",
                                         "192.168.1.4", "192.168.1.3", "192.168.1.2" }));

    // A known address moves to the front with its new interface and time; nothing is pushed out.
    log.Record("ABCD._matterc._udp.local", "192.168.1.4", "br1", kStart + 20s);
    const auto sightings = Describe(log.Sightings("ABCD._matterc._udp.local", kResponderSightingMaxAge, kStart + 20s));
    ASSERT_EQ(sightings.size(), 8u);
    EXPECT_EQ(sightings[0], "192.168.1.4%br1");
    EXPECT_EQ(sightings[1], "192.168.1.9%br0");
    EXPECT_EQ(sightings[7], "192.168.1.2%br0");
}

TEST(CommissioningResponderLog, InstanceNamesIgnoreLetterCase)
{
    CommissioningResponderLog log;
    // Two spellings of one name must land under the same key, and a third spelling, with _MATTER
    // in capitals as well, must find both.
    log.Record("2906c908d115d362-8fc7772401cd0696._matter._tcp.local", "fd00::1", "br0", kStart);
    log.Record("2906C908D115D362-8FC7772401CD0696._matter._tcp.local", "fd00::2", "br0", kStart + 1s);
    EXPECT_EQ(log.Responders("2906C908d115D362-8fc7772401CD0696._MATTER._tcp.local", kResponderSightingMaxAge, kStart + 1s),
              (std::vector<std::string>{ "fd00::2", "fd00::1" }));
    EXPECT_EQ(CommissioningResponderLog::NormalizedKey("ab-Cd._x"), "AB-CD._X");
}

TEST(CommissioningResponderLog, IgnoredSourcesAndEmptyInputsRecordNothing)
{
    CommissioningResponderLog log;
    // Recorded before the address is put on the ignore list, which affects later Record calls
    // only.
    log.Record("A", "192.168.1.2", "br0", kStart);
    log.SetIgnoredSources({ "192.168.1.2", "192.168.1.3" });
    log.Record("A", "192.168.1.3", "br0", kStart + 1s);
    log.Record("B", "192.168.1.2", "br0", kStart + 1s);
    log.Record("", "192.168.1.4", "br0", kStart + 1s);
    log.Record("C", "", "br0", kStart + 1s);

    // The earlier sighting of a now ignored source stays; an empty interface is kept as given.
    EXPECT_EQ(log.Responders("A", kResponderSightingMaxAge, kStart + 1s), (std::vector<std::string>{ "192.168.1.2" }));
    EXPECT_TRUE(log.Responders("B", kResponderSightingMaxAge, kStart + 1s).empty());
    EXPECT_TRUE(log.Responders("", kResponderSightingMaxAge, kStart + 1s).empty());
    EXPECT_TRUE(log.Responders("C", kResponderSightingMaxAge, kStart + 1s).empty());

    // Each call replaces the whole list, so an empty one lifts the ban and the address refused for
    // B above is now accepted.
    log.SetIgnoredSources({});
    log.Record("B", "192.168.1.2", "", kStart + 2s);
    EXPECT_EQ(Describe(log.Sightings("B", kResponderSightingMaxAge, kStart + 2s)), (std::vector<std::string>{ "192.168.1.2%" }));
}

TEST(CommissioningResponderLog, SightingsWithinTheMaximumAge)
{
    CommissioningResponderLog log;
    log.Record("A", "192.168.1.2", "br0", kStart);
    log.Record("A", "192.168.1.3", "br0", kStart + 1s);

    struct Case
    {
        std::chrono::steady_clock::time_point now;
        std::vector<std::string> expected;
    };
    // Each sighting is judged by its own age and the limit is inclusive. At 901 s the sighting
    // from kStart + 1s is exactly 900 s old and stays, while the one from kStart has passed the
    // limit.
    const std::vector<Case> cases = {
        { kStart + 900s, { "192.168.1.3", "192.168.1.2" } }, // exactly 900 s old: kept
        { kStart + 901s, { "192.168.1.3" } },                // 901 s old: left out
        { kStart + 902s, {} },
    };
    for (const Case & c : cases)
        EXPECT_EQ(log.Responders("A", kResponderSightingMaxAge, c.now), c.expected)
            << std::chrono::duration_cast<std::chrono::seconds>(c.now - kStart).count();
    EXPECT_TRUE(log.Sightings("never recorded", kResponderSightingMaxAge, kStart).empty());
}

TEST(CommissioningResponderLog, The65thInstanceDropsTheOneHeardFromLongestAgo)
{
    CommissioningResponderLog log;
    // Instance k was last heard at kStart + k s, except "I05" which answered again last.
    for (int k = 0; k < 64; ++k)
    {
        char name[8];
        std::snprintf(name, sizeof(name), "I%02d", k);
        log.Record(name, "10.0.0.1", "br0", kStart + std::chrono::seconds(k));
    }
    // A fresh answer moves the newest sighting of I00 from 0 s to 100 s. Instances are ranked by
    // their newest sighting, so I01 at 1 s becomes the one to drop.
    log.Record("I00", "10.0.0.2", "br0", kStart + 100s);

    log.Record("NEW", "10.0.0.3", "br0", kStart + 101s);
    // All sightings are far younger than the maximum age at this moment, so an empty result can
    // only mean that the instance was dropped.
    const auto now = kStart + 101s;
    EXPECT_EQ(log.Responders("NEW", kResponderSightingMaxAge, now).size(), 1u);
    EXPECT_EQ(log.Responders("I00", kResponderSightingMaxAge, now).size(), 2u);
    EXPECT_TRUE(log.Responders("I01", kResponderSightingMaxAge, now).empty()); // the oldest newest sighting
    EXPECT_EQ(log.Responders("I02", kResponderSightingMaxAge, now).size(), 1u);

    // A new sighting of a known instance prunes nothing.
    log.Record("I02", "10.0.0.9", "br0", kStart + 102s);
    EXPECT_EQ(log.Responders("I03", kResponderSightingMaxAge, now).size(), 1u);

    // Tie on the newest sighting: the first key in order goes.
    CommissioningResponderLog tied;
    // The names go in backwards, from T63 down to T00. T00 is the last one recorded yet the first
    // to go, which shows that the key decides the tie and not the order of recording.
    for (int k = 0; k < 64; ++k)
    {
        char name[8];
        std::snprintf(name, sizeof(name), "T%02d", 63 - k);
        tied.Record(name, "10.0.0.1", "br0", kStart);
    }
    tied.Record("U", "10.0.0.1", "br0", kStart);
    EXPECT_TRUE(tied.Responders("T00", kResponderSightingMaxAge, kStart).empty());
    EXPECT_EQ(tied.Responders("T01", kResponderSightingMaxAge, kStart).size(), 1u);
}

TEST(CommissioningResponderLog, CountsWithheldReflectorCopies)
{
    CommissioningResponderLog log;
    EXPECT_EQ(log.DroppedReflectorCopies(), 0u);
    log.CountDroppedReflectorCopy();
    log.CountDroppedReflectorCopy();
    EXPECT_EQ(log.DroppedReflectorCopies(), 2u);
}

} // namespace
