// How a stored picture is turned to stand as it is meant to be seen: a
// phone records lying on its side and says so in the file.
#pragma once

namespace rvf {

enum class Orientation {
    Upright,
    Rotate90,  // a quarter turn clockwise
    Rotate180,
    Rotate270,
    MirrorLeftRight,
    MirrorTopBottom,
    Transpose,      // mirrored about the diagonal from the top left corner
    AntiTranspose,  // ... and about the one from the top right corner
};

// Whether the turn makes the stored picture's rows its columns.
constexpr bool SwapsAxes(Orientation o)
{
    return o == Orientation::Rotate90 || o == Orientation::Rotate270 || o == Orientation::Transpose ||
           o == Orientation::AntiTranspose;
}

// Where the stored pixel (x, y) of a `width` x `height` picture stands once
// turned.
struct TurnedPoint {
    int x;
    int y;
};
constexpr TurnedPoint Turn(Orientation o, int x, int y, int width, int height)
{
    switch (o) {
    case Orientation::Upright:
        break;
    case Orientation::Rotate90:
        return {height - 1 - y, x};
    case Orientation::Rotate180:
        return {width - 1 - x, height - 1 - y};
    case Orientation::Rotate270:
        return {y, width - 1 - x};
    case Orientation::MirrorLeftRight:
        return {width - 1 - x, y};
    case Orientation::MirrorTopBottom:
        return {x, height - 1 - y};
    case Orientation::Transpose:
        return {y, x};
    case Orientation::AntiTranspose:
        return {height - 1 - y, width - 1 - x};
    }
    return {x, y};
}

}  // namespace rvf
