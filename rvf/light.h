// Light, not coded values: what a picture's codes stand for on the displays
// the video was made for, and how much of the LCD to leave unlit for it.
#pragma once

#include "rvf/lcd_model.h"

namespace rvf {

// The sRGB transfer, which BT.709 video on a common display follows closely:
// a code 0..1 to light 0..1 of white, and back.
double LightOfCode(double code);
double CodeOfLight(double light);

// The share of unlit pixels whose light, relative to the panel's unlit
// background, is `light`: a dark pixel still gives some light, so light
// below its level cannot be shown and is dark.
double UnlitShareForLight(double light, const LcdPanel& panel = {});
// The light, relative to the unlit background, that the panel gives off at
// `modelLight` (an LcdModel's level, a fraction of a white page's).
double LightOnScreen(double modelLight, const LcdPanel& panel = {});

}  // namespace rvf
