/*
 * Turns crop rectangles into text and back, and fits them to pictures of a given size. ParseCrop
 * checks only the form of the text and that sizes are above 0; whether a rectangle lies inside a
 * picture is settled later, when CropFor scales it and asks CropFits. Cropped takes its window
 * from CropFor, so a rectangle that does not fit leaves the picture whole.
 */
#include "rvf/crop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rvf {

namespace {

// A whole number of a few digits from `at`, which it moves past it.
std::optional<int> ReadNumber(const std::string& text, size_t& at)
{
    // Six digits keep a value at or below 999999, so neither it nor the sum of two such values can
    // overflow an int.
    constexpr size_t kMostDigits = 6;
    const size_t begin = at;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < kMostDigits)
        value = value * 10 + (text[at++] - '0');
    // A seventh digit fails the number instead of cutting it short, and so does a sign or a space,
    // which leaves no digit read.
    if (at == begin || (at < text.size() && text[at] >= '0' && text[at] <= '9'))
        return std::nullopt;
    return value;
}

bool Expect(const std::string& text, size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

}  // namespace

std::optional<CropRect> ParseCrop(const std::string& text)
{
    size_t at = 0;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !Expect(text, at, ':'))
            return std::nullopt;
        const std::optional<int> value = ReadNumber(text, at);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    CropRect crop{values[0], values[1], values[2], values[3]};
    // Text that ends after the fourth number leaves the frame size at 0.
    if (at < text.size()) {
        if (!Expect(text, at, '/'))
            return std::nullopt;
        const std::optional<int> width = ReadNumber(text, at);
        if (!width || !Expect(text, at, ':'))
            return std::nullopt;
        const std::optional<int> height = ReadNumber(text, at);
        if (!height || at != text.size() || *width <= 0 || *height <= 0)
            return std::nullopt;
        crop.frameWidth = *width;
        crop.frameHeight = *height;
    }
    if (crop.width <= 0 || crop.height <= 0)
        return std::nullopt;
    return crop;
}

std::string CropText(const CropRect& crop)
{
    std::string text = std::to_string(crop.width) + ":" + std::to_string(crop.height) + ":" + std::to_string(crop.x) +
                       ":" + std::to_string(crop.y);
    if (crop.frameWidth > 0 && crop.frameHeight > 0)
        text += "/" + std::to_string(crop.frameWidth) + ":" + std::to_string(crop.frameHeight);
    return text;
}

bool CropFits(const CropRect& crop, int width, int height)
{
    // The sums are made in 64 bits, so a huge offset cannot wrap round and seem to fit.
    return crop.width > 0 && crop.height > 0 && crop.x >= 0 && crop.y >= 0 &&
           int64_t{crop.x} + crop.width <= width && int64_t{crop.y} + crop.height <= height;
}

CropRect CropFor(const CropRect& crop, int width, int height)
{
    const CropRect whole{width, height, 0, 0};
    if (width <= 0 || height <= 0)
        return whole;
    CropRect scaled = crop;
    scaled.frameWidth = scaled.frameHeight = 0;
    if (crop.frameWidth > 0 && crop.frameHeight > 0 && (crop.frameWidth != width || crop.frameHeight != height)) {
        // Edges scaled, not sizes, so that a bar's edge stays where it was.
        auto edge = [](int at, int from, int to) {
            return static_cast<int>(std::lround(double(at) * to / from));
        };
        // With x 5 and width 5 in a frame 20 wide, a picture 10 wide gets edges 2.5, rounded to 3,
        // and 5: a width of 2.
        const int left = edge(crop.x, crop.frameWidth, width);
        const int top = edge(crop.y, crop.frameHeight, height);
        const int right = edge(crop.x + crop.width, crop.frameWidth, width);
        const int bottom = edge(crop.y + crop.height, crop.frameHeight, height);
        scaled = {std::min(right, width) - left, std::min(bottom, height) - top, left, top};
    }
    // A sliver can round to a width or height of 0, which does not fit either and gives the whole
    // picture.
    return CropFits(scaled, width, height) ? scaled : whole;
}

GreyImage Cropped(const GreyImage& image, const CropRect& crop)
{
    const CropRect kept = CropFor(crop, image.width, image.height);
    // The copy keeps the full picture's stride, which still leads from one row of the window to
    // the next.
    GreyImage part = image;
    if (!image.pixels)
        return part;
    part.pixels = image.pixels + static_cast<ptrdiff_t>(kept.y) * image.stride + kept.x;
    part.width = kept.width;
    part.height = kept.height;
    return part;
}

}  // namespace rvf
