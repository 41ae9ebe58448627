// Times written on a picture in a small built-in bitmap font, so that the
// contact sheet needs no font files or text rendering library.
#pragma once

#include "lcd_picture.h"

#include <string>

namespace rvfinfo {

// "m:ss.cc", or "h:mm:ss.cc" from an hour on.
std::string TimeText(double seconds);

// The size of `text` drawn with each font pixel `scale` screen pixels wide.
int TextWidth(const std::string& text, int scale);
int TextHeight(int scale);

// Draws the digits, ':' and '.' of `text` with their top left at (left, top).
void DrawText(RgbPicture& into, int left, int top, const std::string& text, int scale, const uint8_t colour[3]);

}  // namespace rvfinfo
