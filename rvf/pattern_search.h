// The last step of the dither: pixels are switched one at a time wherever
// that brings the frame, as the eye sees it (blurred in light, then seen as
// lightness), closer to the picture. Error diffusion looks only ahead of
// each pixel; this looks all round it, which is what makes a frame hold
// more of the picture than diffusion alone. Started from the frame before,
// it leaves a pixel as it was unless switching it gains clearly more than
// grain does: still pictures keep their pattern.
#pragma once

#include "rvf/format.h"
#include "rvf/lcd_model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rvf {

class PatternSearch {
public:
    explicit PatternSearch(const LcdPanel& panel = {});

    // Refines the area (left, top, width, height) of `frame` (the file's
    // byte order, 1 dark). `owed`: the light each pixel of the area should
    // give, relative to the unlit background, row-major over the area;
    // `level`: the light the eye should see there, which sets how much an
    // error counts (the eye tells small steps apart in the dark, not in
    // the light). A switch is made only if it lowers the error by more
    // than `hold` (in squared codes, 0..255, of the blurred picture), in at
    // most `passes` passes over the frame. `shown`: the light each pixel of
    // the area gives in the end, row-major.
    void Refine(const float* owed, const float* level, int left, int top, int width, int height, float hold,
                int passes, uint8_t* frame, float* shown);

private:
    // Arrays (on the heap: a Ditherer is made on the stack) over the area
    // with a margin of three pixels all round, so that
    // a pixel's neighbourhood and its neighbours' lie at fixed offsets;
    // the margin's weight is nought, so the light beyond the picture's
    // edge counts as if it were what it should be.
    static constexpr int kMargin = 3;
    static constexpr int kStride = kLcdWidth + 2 * kMargin;
    static constexpr int kRows = kLcdHeight + 2 * kMargin;
    static constexpr int kCells = kStride * kRows;
    static int At(int x, int y) { return (y + kMargin) * kStride + x + kMargin; }
    // Blurs the area (and the ring of one pixel round it) of `in` into
    // `out`, with the kernel's weights squared if asked.
    void Blur(const float* in, float* out, bool squared, int width, int height);
    void Switch(int i, float step);
    float Gain(int i) const
    {
        const float step = m_sign[std::size_t(i)] * m_swing;
        return 2.0f * step * m_pull[std::size_t(i)] + step * step * m_self[std::size_t(i)];
    }

    // The eight neighbours a pixel may trade with: where they lie, and
    // the cells where their blurs overlap, with the products of the
    // kernel's weights there.
    struct Neighbour {
        int dx = 0;
        int dy = 0;
        int offset = 0;
        int count = 0;
        int overlap[6] = {};
        float weight[6] = {};
    };
    std::array<Neighbour, 8> m_neighbours{};

    float m_dark;   // a dark pixel's light, relative to the unlit background
    float m_swing;  // unlit less dark
    int m_width = -1;
    int m_height = -1;
    std::array<float, 1025> m_slope{};  // codes per unit of light, by light in 1024ths
    // What switching does to a pixel's light, in swings: 1 dark, -1 unlit,
    // 0 outside the area.
    std::vector<float> m_sign = std::vector<float>(kCells, 0);
    std::vector<float> m_level = std::vector<float>(kCells, 0);   // the light to see, its edge repeated round it
    std::vector<float> m_apart = std::vector<float>(kCells, 0);   // the frame's light less the owed light, nought outside
    std::vector<float> m_error = std::vector<float>(kCells, 0);   // blurred frame less blurred owed light
    std::vector<float> m_weight = std::vector<float>(kCells, 0);  // how much an error counts there, nought outside
    std::vector<float> m_pull = std::vector<float>(kCells, 0);    // the blur of weighted errors each pixel reaches
    std::vector<float> m_self = std::vector<float>(kCells, 0);    // the weight of a pixel's own blur
    std::vector<float> m_scratch = std::vector<float>(kCells, 0);
    std::vector<float> m_rowPass = std::vector<float>(kCells, 0);  // the blur's first pass
    std::vector<float> m_gain = std::vector<float>(kCells, 0);    // what switching each pixel alone would change
    std::vector<float> m_darkGain = std::vector<float>(kCells, 0);   // the same, of dark pixels only
    std::vector<float> m_unlitGain = std::vector<float>(kCells, 0);  // and of unlit ones
    std::vector<int16_t> m_candidates = std::vector<int16_t>(kCells, 0);
    // Cells whose gains the last pass changed, and those this pass does,
    // and the same by rows.
    std::vector<uint8_t> m_looked = std::vector<uint8_t>(kCells, 0);
    std::vector<uint8_t> m_touched = std::vector<uint8_t>(kCells, 0);
    std::array<uint8_t, kRows> m_rowsLooked{};
    // The light of each block of kBlock x kBlock pixels: the eye takes in
    // a sparse scatter of dots as a grey over more than a pixel's
    // neighbours, and without this a few lit dots in the dark (or dark in
    // the light) would cost more than they give.
    static constexpr int kBlock = 8;
    static constexpr int kBlocks = ((kLcdWidth + kBlock - 1) / kBlock) * ((kLcdHeight + kBlock - 1) / kBlock);
    int Block(int i) const
    {
        const int x = i % kStride - kMargin, y = i / kStride - kMargin;
        return (y / kBlock) * m_blocksAcross + x / kBlock;
    }
    void BlockCells(int block, int& x0, int& y0, int& x1, int& y1) const;
    int m_blocksAcross = 0;
    std::array<float, kBlocks> m_blockError{};   // mean light less mean owed light
    std::array<float, kBlocks> m_blockWeight{};  // how much its error counts
    std::array<float, kBlocks> m_blockShare{};   // one pixel's share of the block
    std::array<uint8_t, kRows> m_rowsTouched{};
};

}  // namespace rvf
