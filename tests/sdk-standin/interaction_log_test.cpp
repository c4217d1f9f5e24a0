// The interaction log's queries, including a filter that itself reads the log.
#include <sim/InteractionLog.h>

#include <gtest/gtest.h>

namespace {

using chip::sim::InteractionLog;
using chip::sim::InteractionRecord;

// Sets only the kind and the node, the fields these tests look at; the rest keep their defaults.
InteractionRecord Record(const std::string & kind, chip::NodeId node)
{
    InteractionRecord record;
    record.kind = kind;
    record.node = node;
    return record;
}

TEST(InteractionLogTest, SelectKeepsTheMatchingRecordsInOrder)
{
    InteractionLog log;
    log.Add(Record("read", 1));
    log.Add(Record("invoke", 2));
    log.Add(Record("read", 3));

    auto reads = log.Select([](const InteractionRecord & r) { return r.kind == "read"; });
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].node, 1u);
    EXPECT_EQ(reads[1].node, 3u);
    EXPECT_EQ(log.Count("invoke"), 1u);
    EXPECT_EQ(log.Last("read").node, 3u);
    // No match is not an error: Last returns a record with an empty kind.
    EXPECT_EQ(log.Last("write").kind, "");
}

TEST(InteractionLogTest, APredicateMayReadTheLog)
{
    InteractionLog log;
    log.Add(Record("read", 1));
    log.Add(Record("invoke", 2));

    // Each kind occurs once and the last invoke is from node 2, so both records pass. A Select
    // that held a non-recursive lock while calling the filter would hang here.
    auto selected = log.Select([&](const InteractionRecord & r) { return log.Count(r.kind) == 1 && log.Last("invoke").node == 2; });
    EXPECT_EQ(selected.size(), 2u);
}

} // namespace
