// What the eye sees on the Archos LCD: each pixel's light follows its drive
// with a first-order response, so a pixel switched every frame settles to a
// grey between the panel's unlit and dark levels. One model serves the
// quality measure and the preview of a file.
#pragma once

#include <cstdint>
#include <vector>

namespace rvf {

// The panel's own contrast: light as a fraction of a white page's, and the
// colours a screen shows for it (sRGB, 0..255).
struct LcdPanel {
    float unlitLight = 0.62f;  // the greenish grey background
    float darkLight = 0.05f;   // a dark pixel is not black
    uint8_t unlitColour[3] = {0xA3, 0xAE, 0x8C};
    uint8_t darkColour[3] = {0x23, 0x2B, 0x24};
};

// The response of a typical panel, in the middle of the real ones' range:
// what a preview of a file assumes.
inline constexpr double kTypicalTimeConstant = 0.1;

class LcdModel {
public:
    // `timeConstant` in seconds (50 to 200 ms on the real panels). Every
    // pixel starts unlit.
    LcdModel(int width, int height, double timeConstant, LcdPanel panel = {});

    // Drives the panel with one frame in the file's byte order (bands of eight
    // rows, bit 0 the top pixel, 1 dark) for `seconds`.
    void Show(const uint8_t* frame, double seconds);

    // Each pixel's light at the end of the last showing, and its mean over
    // that showing (what the eye integrates), row-major, 0 black .. 1 white.
    const std::vector<float>& Light() const { return m_light; }
    const std::vector<float>& MeanLight() const { return m_mean; }

    // The colour of a pixel at `light` (a level of Light()), between the
    // panel's dark and unlit colours, mixed in light.
    static void Colour(const LcdPanel& panel, float light, uint8_t rgb[3]);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const LcdPanel& Panel() const { return m_panel; }

private:
    int m_width;
    int m_height;
    double m_timeConstant;
    LcdPanel m_panel;
    std::vector<float> m_light;
    std::vector<float> m_mean;
};

}  // namespace rvf
