#include "rvf/pattern_search.h"

#include "rvf/light.h"

#include <algorithm>
#include <cmath>

namespace rvf {

namespace {

// The eye's blur of the screen at arm's length: a pixel's light spreads
// evenly over it and its eight neighbours (the blur the quality measure
// takes for the eye's).
constexpr float kSide = 1.0f / 3.0f;
constexpr float kAxis[3] = {kSide, 1.0f - 2.0f * kSide, kSide};
constexpr float kKernel[3][3] = {
    {kAxis[0] * kAxis[0], kAxis[0] * kAxis[1], kAxis[0] * kAxis[2]},
    {kAxis[1] * kAxis[0], kAxis[1] * kAxis[1], kAxis[1] * kAxis[2]},
    {kAxis[2] * kAxis[0], kAxis[2] * kAxis[1], kAxis[2] * kAxis[2]},
};

// How much the light of a block counts beside the eye's blur of each pixel.
constexpr float kBlockWeight = 4.0f;

// How far from its present count of unlit pixels a block's light may lie
// before the count changes.
constexpr float kKeepCount = 0.8f;

}  // namespace

PatternSearch::PatternSearch(const LcdPanel& panel)
    : m_dark(panel.unlitLight > 0 ? std::clamp(panel.darkLight / panel.unlitLight, 0.0f, 1.0f) : 0.0f),
      m_swing(1.0f - m_dark)
{
    // The measure of lightness is the sRGB code: an error of light counts
    // by the slope of the code there. Below a dark pixel's light no frame
    // can go, so the slope there is the one at its light.
    size_t at = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            Neighbour& n = m_neighbours[at++];
            n.dx = dx;
            n.dy = dy;
            n.offset = dy * kStride + dx;
            for (int jy = std::max(dy, 0) - 1; jy <= std::min(dy, 0) + 1; ++jy)
                for (int jx = std::max(dx, 0) - 1; jx <= std::min(dx, 0) + 1; ++jx) {
                    n.overlap[n.count] = jy * kStride + jx;
                    n.weight[n.count] = kKernel[jy + 1][jx + 1] * kKernel[jy - dy + 1][jx - dx + 1];
                    ++n.count;
                }
        }
    for (size_t i = 0; i < m_slope.size(); ++i) {
        const double light = std::max(double(i) / 1024.0, double(m_dark));
        const double step = 1e-4;
        m_slope[i] = float((CodeOfLight(light + step) - CodeOfLight(light - step)) / (2 * step) * 255.0);
    }
}

void PatternSearch::Blur(const float* in, float* out, bool squared, int width, int height)
{
    float axis[3];
    for (int k = 0; k < 3; ++k)
        axis[k] = squared ? kAxis[k] * kAxis[k] : kAxis[k];
    for (int y = -2; y < height + 2; ++y) {
        const float* from = in + At(0, y);
        float* to = m_rowPass.data() + At(0, y);
        for (int x = -1; x < width + 1; ++x)
            to[x] = axis[0] * from[x - 1] + axis[1] * from[x] + axis[2] * from[x + 1];
    }
    for (int y = -1; y < height + 1; ++y) {
        const float* above = m_rowPass.data() + At(0, y - 1);
        const float* middle = m_rowPass.data() + At(0, y);
        const float* below = m_rowPass.data() + At(0, y + 1);
        float* to = out + At(0, y);
        for (int x = -1; x < width + 1; ++x)
            to[x] = axis[0] * above[x] + axis[1] * middle[x] + axis[2] * below[x];
    }
}

void PatternSearch::BlockCells(int block, int& x0, int& y0, int& x1, int& y1) const
{
    x0 = (block % m_blocksAcross) * kBlock;
    y0 = (block / m_blocksAcross) * kBlock;
    x1 = std::min(x0 + kBlock, m_width);
    y1 = std::min(y0 + kBlock, m_height);
}

void PatternSearch::Switch(int i, float step)
{
    m_sign[size_t(i)] = -m_sign[size_t(i)];
    const int block = Block(i);
    const float share = m_blockShare[size_t(block)];
    m_blockError[size_t(block)] += step * share;
    const float blockPull = m_blockWeight[size_t(block)] * step * share * share;
    int x0, y0, x1, y1;
    BlockCells(block, x0, y0, x1, y1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            m_pull[size_t(At(x, y))] += blockPull;
    // The gains that change: those of the pixels whose blur overlaps this
    // one's, and of their neighbours, which a trade with them reckons.
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            m_touched[size_t(i + dy * kStride + dx)] = 1;
    const int row = i / kStride;
    for (int r = row - 3; r <= row + 3; ++r)
        m_rowsTouched[size_t(r)] = 1;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int j = i + dy * kStride + dx;
            const float change = step * kKernel[dy + 1][dx + 1];
            m_error[size_t(j)] += change;
            const float pull = m_weight[size_t(j)] * change;
            for (int ey = -1; ey <= 1; ++ey)
                for (int ex = -1; ex <= 1; ++ex)
                    m_pull[size_t(j + ey * kStride + ex)] += pull * kKernel[ey + 1][ex + 1];
        }
}

void PatternSearch::Refine(const float* owed, const float* level, int left, int top, int width, int height,
                           float hold, int passes, uint8_t* frame, float* shown)
{
    if (width <= 0 || height <= 0)
        return;
    const int w = width, h = height;
    // Round the area every array is nought, as far as anything reads:
    // an area is often a small part of the picture, and the one before
    // may have lain elsewhere.
    m_width = w;
    m_height = h;
    for (auto* plane : {&m_rowPass, &m_sign, &m_level, &m_apart, &m_error, &m_weight, &m_pull, &m_self, &m_scratch, &m_gain,
                        &m_darkGain, &m_unlitGain})
        for (int y = -kMargin; y < h + kMargin; ++y)
            std::fill_n(plane->begin() + At(-kMargin, y), w + 2 * kMargin, 0.0f);
    // The weight of an error: the squared slope of the code at the light
    // the eye should see there, as the eye blurs it (the edge repeated).
    for (int y = -1; y <= h; ++y) {
        const float* from = level + std::clamp(y, 0, h - 1) * w;
        float* to = m_level.data() + At(0, y);
        to[-1] = from[0];
        std::copy(from, from + w, to);
        to[w] = from[w - 1];
    }
    Blur(m_level.data(), m_scratch.data(), false, w, h);
    for (int y = 0; y < h; ++y) {
        const float* seen = m_scratch.data() + At(0, y);
        float* weight = m_weight.data() + At(0, y);
        for (int x = 0; x < w; ++x) {
            const float at = std::clamp(seen[x], 0.0f, 1.0f);
            const float slope = m_slope[size_t(at * 1024.0f + 0.5f)];
            weight[x] = slope * slope;
        }
    }
    for (int y = 0; y < h; ++y) {
        float* apart = m_apart.data() + At(0, y);
        float* sign = m_sign.data() + At(0, y);
        const float* want = owed + y * w;
        const uint8_t* band = frame + ((top + y) >> 3) * kLcdWidth + left;
        const int bit = (top + y) & 7;
        for (int x = 0; x < w; ++x) {
            const float dark = float((band[x] >> bit) & 1);
            sign[x] = 2.0f * dark - 1.0f;
            apart[x] = 1.0f - dark * m_swing - want[x];
        }
    }
    Blur(m_apart.data(), m_error.data(), false, w, h);
    // Weighted errors, nought outside the area, where the weight is.
    for (int y = -1; y <= h; ++y) {
        const float* weight = m_weight.data() + At(-1, y);
        const float* error = m_error.data() + At(-1, y);
        float* product = m_scratch.data() + At(-1, y);
        for (int x = 0; x < w + 2; ++x)
            product[x] = weight[x] * error[x];
    }
    Blur(m_scratch.data(), m_pull.data(), false, w, h);
    Blur(m_weight.data(), m_self.data(), true, w, h);
    // Each block owes a whole number of unlit pixels; the fractions left
    // over are carried to the blocks after it, as error diffusion carries
    // a pixel's, so that a flat grey comes out at its light and not at the
    // nearest whole count in every block alike.
    m_blocksAcross = (w + kBlock - 1) / kBlock;
    const int blocksDown = (h + kBlock - 1) / kBlock;
    std::array<float, kBlocks + 2> carried[2]{};
    float* carry = carried[0].data() + 1;
    float* carryNext = carried[1].data() + 1;
    for (int by = 0; by < blocksDown; ++by) {
        std::fill(carryNext - 1, carryNext + m_blocksAcross + 1, 0.0f);
        for (int bx = 0; bx < m_blocksAcross; ++bx) {
            const int b = by * m_blocksAcross + bx;
            int x0, y0, x1, y1;
            BlockCells(b, x0, y0, x1, y1);
            float owedLight = 0, light = 0, weight = 0, unlitNow = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const size_t i = size_t(At(x, y));
                    owedLight += std::clamp(owed[y * w + x], m_dark, 1.0f);
                    const float dark = 0.5f * (m_sign[i] + 1.0f);
                    light += 1.0f - dark * m_swing;
                    unlitNow += 1.0f - dark;
                    weight += m_weight[i];
                }
            const int count = (x1 - x0) * (y1 - y0);
            const float unlit = (owedLight - float(count) * m_dark) / m_swing + carry[bx];
            // A block keeps the count it has unless it owes clearly more or
            // fewer: grain does not set the counts, and so the pixels,
            // flickering.
            const float whole = std::abs(unlit - unlitNow) < kKeepCount
                                    ? unlitNow
                                    : std::clamp(std::round(unlit), 0.0f, float(count));
            const float left = unlit - whole;
            carry[bx + 1] += left * (7.0f / 16.0f);
            carryNext[bx - 1] += left * (3.0f / 16.0f);
            carryNext[bx] += left * (5.0f / 16.0f);
            carryNext[bx + 1] += left * (1.0f / 16.0f);
            const float share = 1.0f / float(count);
            const float error = (light - (float(count) * m_dark + whole * m_swing)) * share;
            // Counted once for every pixel of the block, as the blur's
            // error is.
            const float blockWeight = kBlockWeight * weight;
            m_blockShare[size_t(b)] = share;
            m_blockError[size_t(b)] = error;
            m_blockWeight[size_t(b)] = blockWeight;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    m_pull[size_t(At(x, y))] += blockWeight * error * share;
                    m_self[size_t(At(x, y))] += blockWeight * share * share;
                }
        }
        std::swap(carry, carryNext);
    }

    const float stepSquared = m_swing * m_swing;
    constexpr float kOutside = 1e30f;
    // Each pass looks again only where the one before switched something.
    // As far as a switch marks, round the area only.
    const auto mark = [&](std::vector<uint8_t>& cells, uint8_t value) {
        for (int y = -kMargin; y < h + kMargin; ++y)
            std::fill_n(cells.begin() + At(-kMargin, y), w + 2 * kMargin, value);
    };
    mark(m_touched, 1);
    m_rowsTouched.fill(1);
    for (int pass = 0; pass < passes; ++pass) {
        std::swap(m_looked, m_touched);
        std::swap(m_rowsLooked, m_rowsTouched);
        mark(m_touched, 0);
        m_rowsTouched.fill(0);
        // Which pixels may gain, alone or in a trade with a neighbour:
        // reckoned for whole rows at once, as vector instructions run it,
        // so that the pixels that cannot (nearly all, once a frame has
        // settled) cost almost nothing.
        for (int y = -1; y <= h; ++y) {
            if (!m_rowsLooked[size_t(y + kMargin)])
                continue;
            const float* sign = m_sign.data() + At(0, y);
            const float* pull = m_pull.data() + At(0, y);
            const float* self = m_self.data() + At(0, y);
            float* gain = m_gain.data() + At(0, y);
            float* dark = m_darkGain.data() + At(0, y);
            float* unlit = m_unlitGain.data() + At(0, y);
            for (int x = -1; x <= w; ++x) {
                const float g = 2.0f * m_swing * sign[x] * pull[x] + stepSquared * self[x];
                gain[x] = g;
                dark[x] = sign[x] > 0 ? g : kOutside;
                unlit[x] = sign[x] < 0 ? g : kOutside;
            }
            // The least of each over three columns.
            for (float* plane : {dark, unlit}) {
                float* least = m_scratch.data() + At(0, y);
                for (int x = 0; x < w; ++x)
                    least[x] = std::min(std::min(plane[x - 1], plane[x]), plane[x + 1]);
                std::copy(least, least + w, plane);
            }
        }
        int count = 0;
        for (int y = 0; y < h; ++y) {
            if (!m_rowsLooked[size_t(y + kMargin)])
                continue;
            const float* gain = m_gain.data() + At(0, y);
            const float* self = m_self.data() + At(0, y);
            const float* sign = m_sign.data() + At(0, y);
            const int up = At(0, y - 1) - At(0, y), down = -up;
            const float* dark = m_darkGain.data() + At(0, y);
            const float* unlit = m_unlitGain.data() + At(0, y);
            float* least = m_scratch.data() + At(0, y);
            for (int x = 0; x < w; ++x) {
                const float darkAround = std::min(std::min(dark[x + up], dark[x]), dark[x + down]);
                const float unlitAround = std::min(std::min(unlit[x + up], unlit[x]), unlit[x + down]);
                const float around = sign[x] > 0 ? unlitAround : darkAround;
                // A trade gains at most the two gains and the overlap of
                // the pair's blurs, which only helps.
                const float trade = gain[x] + around - 2.0f * stepSquared * self[x] * (6.0f / 9.0f);
                least[x] = std::min(gain[x], trade);
            }
            const uint8_t* looked = m_looked.data() + At(0, y);
            for (int x = 0; x < w; ++x)
                if (least[x] < -hold && looked[x])
                    m_candidates[size_t(count++)] = static_cast<int16_t>(At(x, y));
        }
        int switched = 0;
        for (int c = 0; c < count; ++c) {
            const int i = m_candidates[size_t(c)];
            const float gain = Gain(i);
            const float step = m_sign[size_t(i)] * m_swing;
            if (gain < -hold) {
                Switch(i, step);
                ++switched;
                continue;
            }
            // Or trade states with a neighbour: the light stays, its place
            // moves.
            const float other = -m_sign[size_t(i)];
            float best = -hold;
            int bestAt = -1;
            const int x = i % kStride - kMargin, y = i / kStride - kMargin;
            const int block = Block(i);
            const float blockOverlap =
                m_blockWeight[size_t(block)] * m_blockShare[size_t(block)] * m_blockShare[size_t(block)];
            for (const Neighbour& n : m_neighbours) {
                const int m = i + n.offset;
                if (m_sign[size_t(m)] != other)
                    continue;
                // Where the two pixels' blurs overlap, and whether they
                // share a block.
                float overlap = 0;
                for (int k = 0; k < n.count; ++k)
                    overlap += m_weight[size_t(i + n.overlap[k])] * n.weight[k];
                if ((x + n.dx) / kBlock == x / kBlock && (y + n.dy) / kBlock == y / kBlock)
                    overlap += blockOverlap;
                const float pair = gain + Gain(m) - 2.0f * stepSquared * overlap;
                if (pair < best) {
                    best = pair;
                    bestAt = m;
                }
            }
            if (bestAt < 0)
                continue;
            Switch(i, step);
            Switch(bestAt, -step);
            ++switched;
        }
        if (switched == 0)
            break;
    }
    for (int y = 0; y < h; ++y) {
        const float* sign = m_sign.data() + At(0, y);
        uint8_t* band = frame + ((top + y) >> 3) * kLcdWidth + left;
        const int bit = (top + y) & 7;
        const uint8_t keep = static_cast<uint8_t>(~(1u << bit));
        float* light = shown + y * w;
        for (int x = 0; x < w; ++x) {
            const int dark = sign[x] > 0;
            band[x] = static_cast<uint8_t>((band[x] & keep) | (dark << bit));
            light[x] = dark ? m_dark : 1.0f;
        }
    }
}

}  // namespace rvf
