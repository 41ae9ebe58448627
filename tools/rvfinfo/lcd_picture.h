// A file's frames as the panel shows them: each one through the LCD's slow
// response, painted in the panel's colours with a pixel's cell enlarged and
// the thin unlit line between two pixels that the real glass has.
#pragma once

#include "rvf/lcd_model.h"
#include "rvf/reader.h"

#include <cstdint>
#include <vector>

namespace rvfinfo {

// Screen pixels per LCD pixel: four lit, then one of the line between it and
// its neighbour.
inline constexpr int kLcdDotSize = 4;
inline constexpr int kLcdDotPitch = kLcdDotSize + 1;

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // row-major, three bytes a pixel

    RgbPicture() = default;
    RgbPicture(int w, int h, const uint8_t colour[3]);
    uint8_t* At(int x, int y) { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// The size of a painted panel of `pixels` LCD pixels across (or down).
int PaintedSize(int pixels);

// Paints the panel's light over the last showing at (left, top) of `into`.
void PaintLcd(const rvf::LcdModel& panel, RgbPicture& into, int left, int top);

// Walks a file's frames in the order the player shows them, each held for
// the frame timer's period, through one panel; `rounds` times over, as the
// player loops a file that asks for it.
class LcdPlayback {
public:
    explicit LcdPlayback(const rvf::Reader& reader, int64_t rounds = 1);

    // Fails for a file without pictures or whose frames don't fit its blocks.
    rvf::Status Check() const;
    // Shows the next frame; false after the last one or on a read error
    // (then Error() tells it).
    bool Next();
    // Goes on to the frame before `index` at once, unless that is behind
    // or so near that showing the frames on the way costs less. The panel
    // starts over from unlit, early enough that the frames from there
    // leave no visible trace of the start: what it then shows is what
    // the whole file before would have left.
    void SkipTowards(int64_t index);

    // Frames shown in all rounds; the one shown last, counted over all of
    // them from 0.
    int64_t Frames() const { return m_reader.FrameCount() * m_rounds; }
    int64_t Index() const { return m_index; }
    double FrameSeconds() const { return m_frameSeconds; }
    const rvf::LcdModel& Panel() const { return m_panel; }
    const rvf::Status& Error() const { return m_error; }

private:
    const rvf::Reader& m_reader;
    int64_t m_rounds;
    double m_frameSeconds;
    rvf::LcdModel m_panel;
    int64_t m_index = -1;
    std::vector<uint8_t> m_bits;
    rvf::Status m_error;
};

}  // namespace rvfinfo
