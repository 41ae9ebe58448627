// The panel's response: a steady drive settles at its level, a pixel that
// flips every frame settles between the two, and the time constant decides
// how fast.
#include "rvf/lcd_model.h"
#include "rvf/light.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LcdModel, SettlesToTheDriveAndBlendsAFlippingPixel)
{
    const rvf::LcdPanel panel;
    const std::vector<uint8_t> dark(8, 0xFF), unlit(8, 0x00);
    rvf::LcdModel steady(8, 8, 0.1, panel);
    EXPECT_FLOAT_EQ(steady.Light()[0], panel.unlitLight);
    for (int i = 0; i < 100; ++i)
        steady.Show(dark.data(), 0.02);
    EXPECT_NEAR(steady.Light()[63], panel.darkLight, 1e-4);

    rvf::LcdModel flipping(8, 8, 0.1, panel);
    for (int i = 0; i < 200; ++i)
        flipping.Show((i % 2 ? dark : unlit).data(), 1 / 69.0);
    const float middle = (panel.unlitLight + panel.darkLight) / 2;
    EXPECT_NEAR(flipping.MeanLight()[5], middle, 0.01);
    // One frame moves it only a little, the mean lies between start and end.
    EXPECT_NEAR(flipping.Light()[5], middle, 0.05);
}

TEST(LcdModel, ReadsTheFilesBandOrderAndTheTimeConstantSetsTheSpeed)
{
    // Only the top pixel of column 1 is dark.
    std::vector<uint8_t> frame(2 * 1, 0);
    frame[1] = 0x01;
    rvf::LcdModel fast(2, 8, 0.05), slow(2, 8, 0.2);
    fast.Show(frame.data(), 0.05);
    slow.Show(frame.data(), 0.05);
    const rvf::LcdPanel panel;
    EXPECT_FLOAT_EQ(fast.Light()[0], panel.unlitLight);
    EXPECT_FLOAT_EQ(fast.Light()[2], panel.unlitLight);
    EXPECT_LT(fast.Light()[1], slow.Light()[1]);
    // After one time constant, 1/e of the step is left.
    EXPECT_NEAR(fast.Light()[1], panel.darkLight + (panel.unlitLight - panel.darkLight) * 0.3679f, 1e-3);

    uint8_t rgb[3];
    rvf::LcdModel::Colour(panel, panel.darkLight, rgb);
    EXPECT_EQ(rgb[1], panel.darkColour[1]);
    rvf::LcdModel::Colour(panel, 1.0f, rgb);
    EXPECT_EQ(rgb[0], panel.unlitColour[0]);
    // Half-way in light is the colour whose light is half-way, lighter than
    // the mean of the two colours' codes.
    rvf::LcdModel::Colour(panel, (panel.darkLight + panel.unlitLight) / 2, rgb);
    for (int c = 0; c < 3; ++c) {
        const double light = (rvf::LightOfCode(panel.darkColour[c] / 255.0) + rvf::LightOfCode(panel.unlitColour[c] / 255.0)) / 2;
        EXPECT_NEAR(rgb[c], rvf::CodeOfLight(light) * 255, 0.5) << c;
        EXPECT_GT(rgb[c], (panel.darkColour[c] + panel.unlitColour[c]) / 2) << c;
    }
}

}  // namespace
