/*
 * Converts sRGB codes to light and back, and maps light to and from the scale of the panel's unlit
 * background.
 */
#include "rvf/light.h"

#include <algorithm>
#include <cmath>

namespace rvf {

double LightOfCode(double code)
{
    code = std::clamp(code, 0.0, 1.0);
    return code <= 0.04045 ? code / 12.92 : std::pow((code + 0.055) / 1.055, 2.4);
}

double CodeOfLight(double light)
{
    light = std::clamp(light, 0.0, 1.0);
    return light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
}

double UnlitShareForLight(double light, const LcdPanel& panel)
{
    const double span = panel.unlitLight - panel.darkLight;
    if (!(span > 0))
        return light >= 0.5 ? 1.0 : 0.0;
    // With the default panel, light 0.5 gives (0.31 - 0.05) / 0.57, so about 0.46 of the pixels
    // stay unlit.
    return std::clamp((light * panel.unlitLight - panel.darkLight) / span, 0.0, 1.0);
}

double LightOnScreen(double modelLight, const LcdPanel& panel)
{
    return panel.unlitLight > 0 ? modelLight / panel.unlitLight : 0.0;
}

}  // namespace rvf
