// The 16-bit progress bar.
#include "ui/progress_ctrl.h"

#include <gtest/gtest.h>

namespace {

struct RangeCase {
    int upperFrames;  // the duration whose low 16 bits become the upper bound
    int position;
    int upperShown;
    int positionShown;
};

TEST(ProgressCtrl, RangeIsUnsignedSixteenBitAndPositionsAreClamped)
{
    // 70000 keeps only 70000 - 65536 = 4464, and the position 5000 is then clamped to that. 40000
    // does not fit a signed short and arrives there as -25536, yet it must be read back as 40000.
    const RangeCase cases[] = {
        {30000, 15000, 30000, 15000},
        {40000, 39000, 40000, 39000},
        {70000, 5000, 4464, 4464},
        {30000, -5, 30000, 0},
        {0, 10, 0, 0},
    };
    for (const RangeCase& c : cases) {
        CProgressCtrl bar;
        bar.SetRange(0, static_cast<short>(c.upperFrames & 0xFFFF));
        bar.SetPos(c.position);
        // Both start at -1, a value the range cannot have, so a bound left unwritten would show.
        int lower = -1, upper = -1;
        bar.GetRange(lower, upper);
        EXPECT_EQ(lower, 0);
        EXPECT_EQ(upper, c.upperShown) << c.upperFrames;
        EXPECT_EQ(bar.GetPos(), c.positionShown) << c.upperFrames;
        EXPECT_EQ(bar.value(), c.positionShown);
        EXPECT_LT(bar.minimum(), bar.maximum()) << "an empty range must not show Qt's busy bar";
    }
}

TEST(ProgressCtrl, ANewRangeClampsThePositionAndSetPosReturnsTheOldOne)
{
    CProgressCtrl bar;
    bar.SetRange(0, 1000);
    EXPECT_EQ(bar.SetPos(800), 0);
    // The old position 800 lies beyond the new upper bound and is pulled down to 500, which the
    // next SetPos then returns as the old position.
    bar.SetRange(0, 500);
    EXPECT_EQ(bar.GetPos(), 500);
    EXPECT_EQ(bar.value(), 500);
    EXPECT_EQ(bar.SetPos(10), 500);
}

}  // namespace
