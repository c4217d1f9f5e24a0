// Duplicate detection over a peer's message counters, for encrypted and
// unsecured sessions, including the window edge and 32-bit wrap.
#include <transport/MessageCounterWindow.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using chip::Transport::MessageCounterWindow;

struct Step
{
    uint32_t counter;
    bool accepted;
};

void Replay(bool encrypted, const std::vector<Step> & steps)
{
    MessageCounterWindow window(encrypted);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(window.Accept(steps[i].counter), steps[i].accepted) << "step " << i << ", counter " << steps[i].counter;
}

TEST(MessageCounterWindow, EncryptedSessionRefusesRepeatsAndAnythingBehindTheWindow)
{
    Replay(true, {
                  { 1000, true },  // the first counter heard
                  { 1000, false }, // repeated
                  { 999, false },  // below the first: counted as seen
                  { 1003, true },
                  { 1001, true },  // a gap inside the window fills once
                  { 1001, false },
                  { 1002, true },
                  { 1035, true },  // 1003, the old maximum, is now 32 behind: the window's edge
                  { 1003, false },
                  { 1004, true },  // never heard, inside the window
                  { 1036, true },
                  { 1004, false }, // heard, now at the edge
                  { 1003, false }, // 33 behind
              });
}

TEST(MessageCounterWindow, UnsecuredPeerMayRestartItsCounter)
{
    Replay(false, {
                   { 500, true },
                   { 500, false },
                   { 499, true },  // below the first is new on an unsecured session
                   { 499, false },
                   { 10, true },   // far behind: the sender restarted
                   { 11, true },
                   { 10, false },
               });
}

TEST(MessageCounterWindow, CountersWrapForward)
{
    Replay(true, {
                  { 0xFFFFFFFE, true },
                  { 0xFFFFFFFF, true },
                  { 0, true },
                  { 1, true },
                  { 0xFFFFFFFF, false },
                  { 0xFFFFFFFE, false },
              });
}

} // namespace
