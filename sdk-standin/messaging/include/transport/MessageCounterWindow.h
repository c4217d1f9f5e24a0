// Duplicate detection of a peer's message counters: the highest counter seen
// and a bitmap of the 32 below it. For an encrypted unicast session a counter
// behind the window is a duplicate, and so is one below the first counter
// heard; for unsecured messages, whose sender may have restarted, a counter
// behind the window starts the window again.
#pragma once

#include <cstdint>

namespace chip {
namespace Transport {

class MessageCounterWindow
{
public:
    static constexpr uint32_t kWindowSize = 32;

    explicit MessageCounterWindow(bool encrypted) : mEncrypted(encrypted) {}

    // True when `counter` was not seen before (the first counter always is);
    // it is then recorded.
    bool Accept(uint32_t counter);

private:
    bool mEncrypted;
    bool mSynced     = false;
    uint32_t mMax    = 0;
    uint32_t mBitmap = 0; // bit i: mMax - 1 - i was seen
};

} // namespace Transport
} // namespace chip
