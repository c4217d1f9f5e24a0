/*
 * Exercises the platform allocation functions and the object helpers built on them. Tracked raises
 * a counter when constructed and lowers it when destroyed, so the tests can see that New, Delete
 * and UniquePtr run both steps. The raw functions are checked by looking at the bytes they return.
 */
#include <lib/support/CHIPMem.h>

#include <gtest/gtest.h>

namespace {

struct Tracked
{
    // The counter is held by reference, so it must outlive the object.
    explicit Tracked(int & liveCount, int value) : live(liveCount), v(value) { ++live; }
    ~Tracked() { --live; }
    int & live;
    int v;
};

TEST(PlatformMemory, NewDeleteAndUniquePtrRunConstructorAndDestructor)
{
    ASSERT_EQ(chip::Platform::MemoryInit(), CHIP_NO_ERROR);
    int live = 0;
    Tracked * t = chip::Platform::New<Tracked>(live, 7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(t->v, 7);
    chip::Platform::Delete(t);
    EXPECT_EQ(live, 0);
    // Deleting null has to be harmless; the type is spelled out because nullptr gives nothing to
    // deduce it from.
    chip::Platform::Delete<Tracked>(nullptr);

    {
        chip::Platform::UniquePtr<Tracked> owned = chip::Platform::MakeUnique<Tracked>(live, 8);
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);

    // Constructed in place in MemoryAlloc'd memory and released by the platform deleter.
    void * raw = chip::Platform::MemoryAlloc(sizeof(Tracked));
    ASSERT_NE(raw, nullptr);
    chip::Platform::UniquePtr<Tracked> inPlace(new (raw) Tracked(live, 9));
    inPlace.reset();
    EXPECT_EQ(live, 0);
    chip::Platform::MemoryShutdown();
}

TEST(PlatformMemory, CallocZeroesAndInitRefusesABuffer)
{
    auto * p = static_cast<unsigned char *>(chip::Platform::MemoryCalloc(16, 4));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    // The block grows from 16 * 4 = 64 bytes to 128. Just the first 64 keep their contents, so
    // p[63] is the last byte with a known value.
    p = static_cast<unsigned char *>(chip::Platform::MemoryRealloc(p, 128));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[63], 0);
    chip::Platform::MemoryFree(p);
    chip::Platform::MemoryFree(nullptr);

    char buffer[64];
    EXPECT_EQ(chip::Platform::MemoryInit(buffer, sizeof(buffer)), CHIP_ERROR_INVALID_ARGUMENT);
}

} // namespace
