#include "engine/clock_format.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

std::string AfterTicks(int ticks)
{
    int32_t h = 0, m = 0, s = 0;
    for (int i = 0; i < ticks; ++i)
        engine::AdvanceClock(h, m, s);
    return engine::ClockText(h, m, s);
}

TEST(ElapsedClock, CarriesSecondsIntoMinutesAndMinutesIntoHours)
{
    EXPECT_EQ(AfterTicks(1), "Elapsed Time: 00:00:01");
    EXPECT_EQ(AfterTicks(59), "Elapsed Time: 00:00:59");
    EXPECT_EQ(AfterTicks(60), "Elapsed Time: 00:01:00");
    EXPECT_EQ(AfterTicks(65), "Elapsed Time: 00:01:05");
    EXPECT_EQ(AfterTicks(3599), "Elapsed Time: 00:59:59");
    EXPECT_EQ(AfterTicks(3600), "Elapsed Time: 01:00:00");
    EXPECT_EQ(AfterTicks(12 * 3600 + 34 * 60 + 56), "Elapsed Time: 12:34:56");
    EXPECT_EQ(engine::ClockText(100, 0, 0), "Elapsed Time: 100:00:00");

    int32_t h = 99, m = 59, s = 59;
    engine::AdvanceClock(h, m, s);
    EXPECT_EQ(engine::ClockText(h, m, s), "Elapsed Time: 100:00:00");
}

TEST(ProgressValue, IsTheTrueFrameCountWithinWhatTheBarHolds)
{
    // The low 16 bits would wrap these: 40,000 reads negative and 70,000 as
    // 4,464.
    for (int64_t frames : {0LL, 30000LL, 32768LL, 40000LL, 65536LL, 70000LL, 10'000'000LL})
        EXPECT_EQ(engine::ProgressValue(frames), frames);
    EXPECT_EQ(engine::ProgressValue(-1), 0);
    EXPECT_EQ(engine::ProgressValue(int64_t{1} << 40), INT_MAX);
}

}  // namespace
