#include "lcd_picture.h"

#include "rvf/format.h"

#include <algorithm>
#include <cmath>

namespace rvfinfo {

RgbPicture::RgbPicture(int w, int h, const uint8_t colour[3])
    : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3)
{
    for (size_t i = 0; i < rgb.size(); i += 3)
        std::copy(colour, colour + 3, rgb.begin() + static_cast<std::ptrdiff_t>(i));
}

int PaintedSize(int pixels) { return pixels * kLcdDotPitch; }

void PaintLcd(const rvf::LcdModel& panel, RgbPicture& into, int left, int top)
{
    // The glass between two pixels is never driven: it keeps the unlit
    // colour, a shade lighter than an unlit pixel, whose liquid crystal
    // the neighbouring rows' drive always tilts a little.
    const rvf::LcdPanel& colours = panel.Panel();
    uint8_t line[3];
    for (int c = 0; c < 3; ++c)
        line[c] = static_cast<uint8_t>(colours.unlitColour[c] + (255 - colours.unlitColour[c]) / 8);
    const std::vector<float>& light = panel.MeanLight();
    for (int y = 0; y < panel.Height(); ++y)
        for (int x = 0; x < panel.Width(); ++x) {
            uint8_t dot[3];
            rvf::LcdModel::Colour(colours, light[static_cast<size_t>(y) * panel.Width() + x], dot);
            for (int dy = 0; dy < kLcdDotPitch; ++dy) {
                uint8_t* row = into.At(left + x * kLcdDotPitch, top + y * kLcdDotPitch + dy);
                for (int dx = 0; dx < kLcdDotPitch; ++dx)
                    std::copy_n(dx < kLcdDotSize && dy < kLcdDotSize ? dot : line, 3, row + dx * 3);
            }
        }
}

LcdPlayback::LcdPlayback(const rvf::Reader& reader, int64_t rounds)
    : m_reader(reader),
      m_rounds(rounds),
      m_frameSeconds(reader.GetHeader().videoFrametime / rvf::kTimerHz),
      m_panel(std::max(reader.FrameWidth(), 0), std::max(reader.FrameHeight(), 0), rvf::kTypicalTimeConstant)
{
}

rvf::Status LcdPlayback::Check() const
{
    if (m_reader.FrameCount() == 0)
        return rvf::Status::Error("it has no pictures the player shows");
    if (m_reader.GetHeader().videoFrametime == 0)
        return rvf::Status::Error("its frame time is 0");
    // Reading one frame as grey checks its size against the blocks.
    std::vector<uint8_t> grey;
    return m_reader.ReadFrame(0, grey);
}

void LcdPlayback::SkipTowards(int64_t index)
{
    // After ten time constants the start's share of the light is e^-10, far
    // below one step of a colour channel.
    const int64_t settling = static_cast<int64_t>(std::ceil(10 * rvf::kTypicalTimeConstant / m_frameSeconds));
    const int64_t from = index - settling;
    if (from <= m_index + 1)
        return;
    m_panel = rvf::LcdModel(m_panel.Width(), m_panel.Height(), rvf::kTypicalTimeConstant, m_panel.Panel());
    m_index = from - 1;
}

bool LcdPlayback::Next()
{
    if (m_index + 1 >= Frames())
        return false;
    m_error = m_reader.ReadFrameBits((m_index + 1) % m_reader.FrameCount(), m_bits);
    if (!m_error)
        return false;
    ++m_index;
    m_panel.Show(m_bits.data(), m_frameSeconds);
    return true;
}

}  // namespace rvfinfo
