// The player's buffer as the disk fills it: where it first runs dry, and
// what the report of it says, against a reckoning by hand.
#include "rvf/disk_rate.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kBlock = 896;

// `perSecond` blocks used each second from the start, for `seconds`.
std::optional<rvf::DiskStall> Play(double perSecond, double seconds, double fromSeconds = 0, double slowerPerSecond = 0)
{
    rvf::DiskRateCheck disk(kBlock);
    double t = 0;
    for (int64_t b = 0; t < seconds; ++b) {
        disk.Add(t);
        t += 1 / (t < fromSeconds ? slowerPerSecond : perSecond);
    }
    return disk.FirstStall();
}

TEST(DiskRate, FindsWhereTheBufferRunsDry)
{
    const double disk = rvf::kDiskBytesPerSecond / kBlock;           // 91.4 blocks a second
    const double buffer = double(int64_t(rvf::kSmallestBuffer / kBlock));  // 1897 blocks
    // 120 blocks a second from the start: the buffer, filled before
    // playback, drains at 120 - 91.4 a second.
    const auto fast = Play(120, 200);
    ASSERT_TRUE(fast);
    const double dry = buffer / (120 - disk);
    EXPECT_NEAR(fast->neededSeconds, dry, 0.5);
    EXPECT_NEAR(double(fast->block), dry * 120, 60);
    EXPECT_NEAR(fast->sinceSeconds, 0, 1e-9);
    EXPECT_NEAR(fast->bytesPerSecond, 120 * kBlock, 120 * kBlock * 0.01);
    // The same after 100 s the disk kept up with: the buffer was full there.
    const auto later = Play(120, 300, 100, 85);
    ASSERT_TRUE(later);
    EXPECT_NEAR(later->sinceSeconds, 100, 0.5);
    EXPECT_NEAR(later->neededSeconds, 100 + dry, 0.5);
    EXPECT_NEAR(later->bytesPerSecond, 120 * kBlock, 120 * kBlock * 0.01);
}

TEST(DiskRate, WhatTheDiskOrTheBufferKeepsUpWithNeverStalls)
{
    struct Case {
        const char* name;
        double perSecond;
        double seconds;
    } cases[] = {
        {"just under the disk's rate, for long", 90, 1000},
        {"ten times the disk's rate, all of it in the buffer", 1000, 1.8},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Play(c.perSecond, c.seconds)) << c.name;
}

// Blocks the player reads past take room and disk time but are never late.
TEST(DiskRate, BlocksReadPastAreNeverLate)
{
    rvf::DiskRateCheck disk(kBlock);
    for (int b = 0; b < 10000; ++b)
        disk.AddUnused();
    EXPECT_FALSE(disk.FirstStall());
    disk.Add(0);
    EXPECT_TRUE(disk.FirstStall());
    EXPECT_EQ(disk.FirstStall()->block, 10000);
}

}  // namespace
