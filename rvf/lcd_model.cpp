#include "rvf/lcd_model.h"

#include "rvf/light.h"

#include <algorithm>
#include <cmath>

namespace rvf {

LcdModel::LcdModel(int width, int height, double timeConstant, LcdPanel panel)
    : m_width(width),
      m_height(height),
      m_timeConstant(timeConstant),
      m_panel(panel),
      m_light(static_cast<size_t>(width) * height, panel.unlitLight),
      m_mean(m_light)
{
}

void LcdModel::Show(const uint8_t* frame, double seconds)
{
    // Over a showing of length t toward target T from s0:
    //   end  = T + (s0 - T) * a,             a = exp(-t / tau)
    //   mean = T + (s0 - T) * tau / t * (1 - a)
    const double a = m_timeConstant > 0 ? std::exp(-seconds / m_timeConstant) : 0.0;
    const double meanShare = (seconds > 0 && m_timeConstant > 0) ? m_timeConstant / seconds * (1.0 - a) : 0.0;
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* band = frame + static_cast<size_t>(y / 8) * m_width;
        const int bit = y % 8;
        for (int x = 0; x < m_width; ++x) {
            const float target = (band[x] >> bit) & 1 ? m_panel.darkLight : m_panel.unlitLight;
            const size_t i = static_cast<size_t>(y) * m_width + x;
            const float from = m_light[i] - target;
            m_mean[i] = target + static_cast<float>(from * meanShare);
            m_light[i] = target + static_cast<float>(from * a);
        }
    }
}

void LcdModel::Colour(const LcdPanel& panel, float light, uint8_t rgb[3])
{
    const float span = panel.unlitLight - panel.darkLight;
    const float share = span > 0 ? std::clamp((light - panel.darkLight) / span, 0.0f, 1.0f) : 1.0f;
    // Mixed in light, as the eye mixes a blend of the two: mixed as codes,
    // a pixel half-way would look darker than it is.
    for (int c = 0; c < 3; ++c) {
        const double dark = LightOfCode(panel.darkColour[c] / 255.0);
        const double unlit = LightOfCode(panel.unlitColour[c] / 255.0);
        rgb[c] = static_cast<uint8_t>(std::lround(CodeOfLight(dark + share * (unlit - dark)) * 255));
    }
}

}  // namespace rvf
