/*
 * Checks the elapsed-time text and the arithmetic behind the progress bar as plain functions,
 * without a window. The clock cases count ticks up from zero or start just before a carry. The bar
 * cases go through a table of lengths and frames, then sweep one long input.
 */
#include "engine/clock_format.h"

#include <gtest/gtest.h>


namespace {

// Steps one second at a time instead of setting the fields, so the carries on the way are
// exercised: 65 ticks pass second 59 and end at minute 1, second 5.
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

    // One tick carries through both lower fields at once, and the hours grow to three digits
    // instead of wrapping.
    int32_t h = 99, m = 59, s = 59;
    engine::AdvanceClock(h, m, s);
    EXPECT_EQ(engine::ClockText(h, m, s), "Elapsed Time: 100:00:00");
}

TEST(ProgressBar, FillsSteadilyToItsEndForAnyLength)
{
    // Fractions are expected to be cut off: frame 35000 of 70000 is 35000 * 65535 / 70000 =
    // 32767.5, listed as 32767.
    struct Case {
        int64_t duration;
        int upper;
        int64_t frame;
        int position;
    } cases[] = {
        // In frames while the length fits the bar.
        {30000, 30000, 15000, 15000},
        {40000, 40000, 32768, 32768},
        {40000, 40000, 39999, 39999},
        {65535, 65535, 65535, 65535},
        // Longer inputs in equal steps: halfway is halfway.
        {70000, 65535, 35000, 32767},
        {70000, 65535, 70000, 65535},
        {10'000'000, 65535, 5'000'000, 32767},
        {int64_t{1} << 40, 65535, int64_t{1} << 39, 32767},
        // Positions outside the input, and inputs of no known length.
        {300, 300, -5, 0},
        {300, 300, 301, 300},
        {0, 0, 10, 0},
        {-1, 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.duration) + " frames, at " + std::to_string(c.frame));
        EXPECT_EQ(engine::ProgressUpper(c.duration), c.upper);
        EXPECT_EQ(engine::ProgressPosition(c.frame, c.duration), c.position);
    }

    // Every frame of a long input moves the bar forward or keeps it.
    int last = 0;
    for (int64_t frame = 0; frame <= 200000; frame += 7) {
        int position = engine::ProgressPosition(frame, 200000);
        ASSERT_GE(position, last);
        last = position;
    }
    // The last frame visited is 199997, as 200000 is no multiple of 7. 199997 * 65535 / 200000 is
    // about 65534.02, so the bound leaves one position to spare.
    EXPECT_GE(last, 65533);
}

}  // namespace
