/*
 * Turns a time in seconds into text and paints it pixel by pixel into an RGB picture. TimeText
 * makes only digits, ':' and '.', the characters kGlyphs has shapes for, so a new character in its
 * format needs a new glyph as well. TextWidth and TextHeight use the same cell sizes as DrawText,
 * so a label can be placed before it is drawn. Nothing here keeps state between calls.
 */
#include "time_label.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rvfinfo {

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphSpace = 1;

// Rows from the top, the most significant of five bits the leftmost pixel.
struct Glyph {
    char character;
    uint8_t rows[kGlyphHeight];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

const Glyph* GlyphOf(char c)
{
    for (const Glyph& glyph : kGlyphs)
        if (glyph.character == c)
            return &glyph;
    return nullptr;
}

}  // namespace

std::string TimeText(double seconds)
{
    // Rounding to whole hundredths comes before the split, so a carry reaches the minutes: 59.996
    // becomes 6000 and prints "1:00.00", not "0:60.00". A negative time counts as zero.
    const long long hundredths = std::llround(std::max(seconds, 0.0) * 100);
    const long long s = hundredths / 100, minutes = s / 60, hours = minutes / 60;
    char text[40];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", hours, minutes % 60, s % 60, hundredths % 100);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", minutes, s % 60, hundredths % 100);
    return text;
}

int TextWidth(const std::string& text, int scale)
{
    // The last character has no gap after it: seven characters at scale 2 take 7 * 6 * 2 - 2 = 82
    // pixels.
    return text.empty() ? 0 : static_cast<int>(text.size()) * (kGlyphWidth + kGlyphSpace) * scale - kGlyphSpace * scale;
}

int TextHeight(int scale) { return kGlyphHeight * scale; }

void DrawText(RgbPicture& into, int left, int top, const std::string& text, int scale, const uint8_t colour[3])
{
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = GlyphOf(text[i]);
        if (!glyph)
            continue;
        // The position comes from the index, so a character without a glyph still takes up its
        // cell, in step with TextWidth.
        const int x0 = left + static_cast<int>(i) * (kGlyphWidth + kGlyphSpace) * scale;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int column = 0; column < kGlyphWidth; ++column) {
                if (!((glyph->rows[row] >> (kGlyphWidth - 1 - column)) & 1))
                    continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int x = x0 + column * scale + dx, y = top + row * scale + dy;
                        // Clipped pixel by pixel, so text may hang over any edge.
                        if (x >= 0 && y >= 0 && x < into.width && y < into.height)
                            std::memcpy(into.At(x, y), colour, 3);
                    }
            }
    }
}

}  // namespace rvfinfo
