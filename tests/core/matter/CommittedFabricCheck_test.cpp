/*
 * Checks two plain decisions about whether a device has committed our fabric: finding our entry
 * among its listed fabrics, and judging the code that a second completion returns.
 */
#include "core/matter/CommittedFabricCheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using matter::core::FabricDescriptor;
using matter::core::JudgeSecondComplete;
using matter::core::ListsOurFabric;
using matter::core::SecondCompleteVerdict;

TEST(CommittedFabricCheck, ListsOurFabricNeedsFabricAndNodeId)
{
    const FabricDescriptor ours{ 1, 42 };
    struct Case
    {
        std::vector<FabricDescriptor> listed;
        bool expected;
    };
    // Both ids must match within one entry. The last case also shows that the search goes past a
    // foreign entry.
    const std::vector<Case> cases = {
        { {}, false },
        { { { 1, 43 } }, false }, // our fabric id, another node id
        { { { 2, 42 } }, false },
        { { { 2, 7 }, { 1, 42 } }, true },
    };
    for (const Case & c : cases)
        EXPECT_EQ(ListsOurFabric(c.listed, ours), c.expected) << c.listed.size();
}

TEST(CommittedFabricCheck, JudgeSecondComplete)
{
    EXPECT_EQ(JudgeSecondComplete(0), SecondCompleteVerdict::CommittedNow);
    EXPECT_EQ(JudgeSecondComplete(3), SecondCompleteVerdict::CommittedBefore); // no fail-safe armed any more
    // Of the codes tried, only 0 and 3 count as committed. The cast to int prints the code as a
    // number instead of a character.
    for (uint8_t code : { 1, 2, 4, 255 })
        EXPECT_EQ(JudgeSecondComplete(code), SecondCompleteVerdict::NotCommitted) << int(code);
}

} // namespace
