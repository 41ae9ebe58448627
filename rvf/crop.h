// The part of a picture that is kept: a rectangle as ffmpeg's crop filter
// writes one, "W:H:X:Y" (width, height, then the top left corner), in the
// pixels of the picture as it is stored, before any turn its orientation
// asks for. A picture decoded at a reduced size is cropped in proportion:
// the rectangle remembers the size of the picture it was measured in.
#pragma once

#include "rvf/writer.h"

#include <optional>
#include <string>

namespace rvf {

struct CropRect {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    // The size of the picture the rectangle lies in; 0 when it is the size
    // of the pictures it is applied to.
    int frameWidth = 0;
    int frameHeight = 0;

    bool operator==(const CropRect&) const = default;
};

// "W:H:X:Y", or "W:H:X:Y/FW:FH" naming the picture's size too; whole
// numbers, width and height above 0. Nothing for any other text.
std::optional<CropRect> ParseCrop(const std::string& text);
std::string CropText(const CropRect& crop);

// Whether the rectangle lies inside a picture of this size and keeps some
// of it.
bool CropFits(const CropRect& crop, int width, int height);

// The rectangle for a picture of `width` x `height`, scaled from the size it
// was measured in and kept inside the picture; the whole picture when it
// does not fit.
CropRect CropFor(const CropRect& crop, int width, int height);

// The kept part of an image: the same pixels, seen through a smaller window.
GreyImage Cropped(const GreyImage& image, const CropRect& crop);

}  // namespace rvf
