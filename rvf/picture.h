// From a source picture of any size and pixel shape to the LCD's 112 x 64
// one-bit frame: fit and centre, reduce by area averaging, then dither.
#pragma once

#include "rvf/format.h"
#include "rvf/writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rvf {

// The grey picture in the LCD's geometry. Outside the picture area lie the
// bars, which stay unlit.
struct LcdPicture {
    std::array<float, kLcdWidth * kLcdHeight> grey{};  // 0 black .. 255 white, row-major
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

using LcdFrame = std::array<uint8_t, kBlockSize>;

// Where a picture of this shape lands on the LCD: its aspect kept, the
// source's pixel aspect included, as large as fits, centred.
void FitPicture(int width, int height, double pixelAspect, LcdPicture& area);

class PictureReducer {
public:
    // False for an image that cannot be read (no pixels, empty, a stride
    // shorter than a row).
    bool Reduce(const GreyImage& image, LcdPicture& out);

private:
    struct Span {
        int first = 0;
        int count = 0;
        size_t weights = 0;  // index of the first weight
    };
    struct Axis {
        std::vector<Span> spans;
        std::vector<float> weights;
    };
    static void BuildAxis(int sourceLength, int targetLength, Axis& axis);

    int m_width = -1;
    int m_height = -1;
    double m_pixelAspect = 0;
    LcdPicture m_area;
    Axis m_columns;
    Axis m_rows;
    std::vector<float> m_row;
    std::vector<uint16_t> m_sum;
};

enum class DitherMethod {
    Threshold,       // every pixel on its own: darker than mid-grey is dark
    ErrorDiffusion,  // Floyd-Steinberg, serpentine
};

// How the showings of one source picture differ, when it stands for several
// frames in a row.
enum class RepeatVariation {
    None,        // all alike
    FlipScan,    // the rows' scan directions swap from one showing to the next
    CarryError,  // each showing makes up for what the ones before got wrong,
                 // so that their average, which the slow LCD shows, comes
                 // close to the picture
};

class Ditherer {
public:
    explicit Ditherer(DitherMethod method = DitherMethod::ErrorDiffusion,
                      RepeatVariation variation = RepeatVariation::CarryError);
    // The next frame shows another source picture.
    void NewPicture();
    void Dither(const LcdPicture& picture, LcdFrame& frame);

private:
    DitherMethod m_method;
    RepeatVariation m_variation;
    int64_t m_shown = 0;  // showings of the current picture so far
    // What the showings so far got wrong, per LCD pixel, in sixteenths of a
    // grey level.
    std::array<int32_t, kLcdWidth * kLcdHeight> m_carry{};
};

// Sets the pixel at (x, y) of a frame in the LCD's order: bytes row-major over
// bands of 8 rows, bit 0 the top row of a band, 1 dark.
inline void SetDark(LcdFrame& frame, int x, int y)
{
    frame[static_cast<size_t>((y >> 3) * kLcdWidth + x)] |= static_cast<uint8_t>(1u << (y & 7));
}

inline bool IsDark(const uint8_t* frame, int x, int y)
{
    return (frame[(y >> 3) * kLcdWidth + x] >> (y & 7)) & 1;
}

}  // namespace rvf
