// From a source picture of any size and pixel shape to the LCD's 112 x 64
// one-bit frame: fit and centre, reduce by area averaging, then dither in
// light.
#pragma once

#include "rvf/area_average.h"
#include "rvf/format.h"
#include "rvf/lcd_model.h"
#include "rvf/pattern_search.h"
#include "rvf/writer.h"

#include <array>
#include <cstdint>
#include <memory>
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
// source's pixel aspect included, as large as fits, centred; one within 2 %
// of the LCD's own shape fills it.
void FitPicture(int width, int height, double pixelAspect, LcdPicture& area);

class PictureReducer {
public:
    // False for an image that cannot be read (no pixels, empty, a stride
    // shorter than a row).
    bool Reduce(const GreyImage& image, LcdPicture& out);

private:
    int m_width = -1;
    int m_height = -1;
    double m_pixelAspect = 0;
    Orientation m_orientation = Orientation::Upright;
    LcdPicture m_area;
    // The size the stored picture is reduced to: the area's, its sides
    // swapped for a turn that swaps them.
    int m_reducedWidth = 0;
    int m_reducedHeight = 0;
    AreaAxis m_columns;
    AreaAxis m_rows;
    AreaScratch m_scratch;
    // The reduced picture as stored, before it is turned onto the LCD.
    std::vector<float> m_stored;
};

// From this rate up the LCD's slow response blends successive frames into
// finer greys than one frame shows; below it a frame that differs from the
// one before is seen as flicker. Through the LCD model (time constant
// 100 ms) a pixel lit one frame in four swings by 29 % of the panel's
// contrast at 25 frames a second, 15 % at 50 and 11 % at 69.
inline constexpr double kBlendingRate = 50.0;
// Frames in a cycle where the LCD blends them: about as many as its response
// spans at the highest rates.
inline constexpr int kBlendedPatterns = 4;

// Makes one-bit frames whose light, area by area, is the light the
// picture's codes stand for: codes are decoded to light, and the share of
// unlit pixels chosen so that the panel, whose dark pixels are not black,
// gives off that light; error diffusion spreads it, with thresholds moved a
// little by a blue-noise pattern so that flat greys are scattered dots
// rather than worms.
class Ditherer {
public:
    // `blending`: the file's rate is one at which the LCD blends frames
    // (kBlendingRate and up). The frames then run in cycles of
    // kBlendedPatterns, each making up for what the ones before it in the
    // cycle got wrong, so that their blend comes closer to the picture than
    // any one; a picture that does not change shows the same cycle again,
    // and a frame keeps the pattern of the frame a cycle before wherever
    // the picture did not change enough to need another.
    //
    // Below that rate each frame is seen alone, for as long as it stands.
    // A new picture is diffused and then searched: the search switches the
    // pixels that bring it clearly closer to the picture as the eye sees
    // it (PatternSearch). After that, grain and small changes leave the
    // pattern as it was; blocks that change are diffused afresh (what
    // moves is seen blurred), and searched once they come to rest.
    explicit Ditherer(bool blending = false, const LcdPanel& panel = {});
    // The next frame of the file.
    void Dither(const LcdPicture& picture, LcdFrame& frame);

private:
    // Over the area (left, top, width, height) of the picture only.
    template <bool kBlending>
    void Diffuse(const LcdPicture& picture, const LcdFrame& previous, LcdFrame& frame, int left, int top, int width,
                 int height);
    // The shares below for the picture, unless they are its already.
    void UpdateShares(const LcdPicture& picture);
    void Search(const LcdPicture& picture, LcdFrame& frame);
    // Marks the blocks of 8 x 8 pixels where the picture differs from the
    // one their pattern was made for by more than grain; false if it is so
    // unlike it that the pattern is no start for it (a cut).
    bool MarkChanged(const LcdPicture& picture, std::vector<uint8_t>& dirty);

    // The share of unlit pixels, 0 .. 65535, for grey codes in sixteenths.
    std::vector<uint16_t> m_share;
    // Their light, relative to the unlit background.
    std::vector<float> m_light;
    // Where each LCD pixel tips from dark to unlit, on the same scale.
    std::vector<int32_t> m_thresholds;
    // At blending rates, the share of unlit pixels of each LCD pixel of the
    // picture they were worked out for.
    std::vector<int32_t> m_shares = std::vector<int32_t>(kLcdWidth * kLcdHeight, 0);
    LcdPicture m_sharesOf;
    bool m_haveShares = false;
    bool m_blending;
    int64_t m_frames = 0;
    // The last frame of each phase of the cycle (one phase below blending).
    std::array<LcdFrame, kBlendedPatterns> m_before{};
    bool m_haveBefore = false;
    // What the showings so far in the cycle got wrong, per LCD pixel.
    std::vector<int32_t> m_carry = std::vector<int32_t>(kLcdWidth * kLcdHeight, 0);
    // Below blending: the picture each part's pattern was made for, and
    // per pixel of the picture area the light this one should give and
    // gives; the changes from it of a row and the sums of three
    // neighbours in rows, and which blocks changed.
    LcdPicture m_pictureBefore;
    std::vector<float> m_change;
    std::vector<float> m_rowSums;
    std::vector<uint8_t> m_dirty;
    // Per block, the frames it has stood since it changed, or 255 once
    // searched since.
    std::vector<uint8_t> m_rest;
    std::vector<float> m_level;
    std::vector<float> m_shown;
    // Made when it first runs, below blending: it holds a good deal.
    std::unique_ptr<PatternSearch> m_search;
    LcdPanel m_panel;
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
