#include <transport/MessageCounterWindow.h>

namespace chip {
namespace Transport {

bool MessageCounterWindow::Accept(uint32_t counter)
{
    if (!mSynced)
    {
        mSynced = true;
        mMax    = counter;
        // On an encrypted session the counters below the first one heard count
        // as seen, so an old message replayed into the new window is refused.
        mBitmap = mEncrypted ? ~0u : 0u;
        return true;
    }
    // Counters compare in 32-bit serial arithmetic, so a wrap moves forward.
    const int32_t ahead = static_cast<int32_t>(counter - mMax);
    if (ahead > 0)
    {
        const uint32_t shift = static_cast<uint32_t>(ahead);
        // The old maximum moves into the bitmap, at the window's edge at most.
        if (shift < kWindowSize)
            mBitmap = (mBitmap << shift) | (1u << (shift - 1));
        else
            mBitmap = shift == kWindowSize ? 1u << (kWindowSize - 1) : 0;
        mMax    = counter;
        return true;
    }
    if (ahead == 0)
        return false;
    const uint32_t behind = static_cast<uint32_t>(-static_cast<int64_t>(ahead));
    if (behind > kWindowSize)
    {
        if (mEncrypted)
            return false;
        mMax    = counter;
        mBitmap = 0;
        return true;
    }
    const uint32_t bit = 1u << (behind - 1);
    if (mBitmap & bit)
        return false;
    mBitmap |= bit;
    return true;
}

} // namespace Transport
} // namespace chip
