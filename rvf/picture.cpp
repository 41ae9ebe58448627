#include "rvf/picture.h"

#include "rvf/blue_noise.h"
#include "rvf/diffusion_row.h"
#include "rvf/light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rvf {

namespace {
constexpr double kFillAspectError = 0.02;
}  // namespace

void FitPicture(int width, int height, double pixelAspect, LcdPicture& area)
{
    if (!(pixelAspect > 0) || !std::isfinite(pixelAspect))
        pixelAspect = 1.0;
    const double shownWidth = width * pixelAspect;
    int w = kLcdWidth;
    int h = kLcdHeight;
    if (shownWidth * kLcdHeight >= double(height) * kLcdWidth)
        h = static_cast<int>(std::lround(kLcdWidth * double(height) / shownWidth));
    else
        w = static_cast<int>(std::lround(kLcdHeight * shownWidth / double(height)));
    // Stretching a picture this close to the LCD's shape is not seen; the
    // unlit row or column it saves is.
    const double aspectError = std::abs(shownWidth * kLcdHeight / (double(height) * kLcdWidth) - 1.0);
    if (aspectError < kFillAspectError) {
        w = kLcdWidth;
        h = kLcdHeight;
    }
    area.width = std::clamp(w, 1, kLcdWidth);
    area.height = std::clamp(h, 1, kLcdHeight);
    area.left = (kLcdWidth - area.width) / 2;
    area.top = (kLcdHeight - area.height) / 2;
}

bool PictureReducer::Reduce(const GreyImage& image, LcdPicture& out)
{
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride < image.width)
        return false;
    if (image.width != m_width || image.height != m_height || image.pixelAspect != m_pixelAspect ||
        image.orientation != m_orientation) {
        m_width = image.width;
        m_height = image.height;
        m_pixelAspect = image.pixelAspect;
        m_orientation = image.orientation;
        // A picture turned is reduced as it is stored, to the turned area's
        // size with its sides swapped, and only the small result is turned:
        // the cost stays that of a picture that stands as stored.
        const bool swapped = SwapsAxes(m_orientation);
        const double aspect = m_pixelAspect > 0 && std::isfinite(m_pixelAspect) ? m_pixelAspect : 1.0;
        if (swapped)
            FitPicture(m_height, m_width, 1.0 / aspect, m_area);
        else
            FitPicture(m_width, m_height, aspect, m_area);
        m_reducedWidth = swapped ? m_area.height : m_area.width;
        m_reducedHeight = swapped ? m_area.width : m_area.height;
        BuildAreaAxis(m_width, m_reducedWidth, m_columns);
        BuildAreaAxis(m_height, m_reducedHeight, m_rows);
        m_stored.assign(m_orientation == Orientation::Upright ? 0 : size_t(m_reducedWidth) * size_t(m_reducedHeight),
                        0.0f);
    }
    out.left = m_area.left;
    out.top = m_area.top;
    out.width = m_area.width;
    out.height = m_area.height;
    out.grey.fill(255.0f);

    const bool turned = m_orientation != Orientation::Upright;
    const FloatPlane target = turned ? FloatPlane{m_stored.data(), m_reducedWidth}
                                     : FloatPlane{out.grey.data() + out.top * kLcdWidth + out.left, kLcdWidth};
    AreaAverage(GreyPlane{image.pixels, image.stride, image.width}, m_rows, m_columns, image.videoRange, target,
                m_scratch);
    if (turned) {
        // A turn moves each pixel by the same steps as its neighbour.
        const auto place = [&](int x, int y) {
            const TurnedPoint at = Turn(m_orientation, x, y, m_reducedWidth, m_reducedHeight);
            return ptrdiff_t(out.top + at.y) * kLcdWidth + out.left + at.x;
        };
        const ptrdiff_t origin = place(0, 0);
        const ptrdiff_t across = place(1, 0) - origin;
        const ptrdiff_t down = place(0, 1) - origin;
        const float* stored = m_stored.data();
        float* grey = out.grey.data();
        for (int y = 0; y < m_reducedHeight; ++y) {
            float* to = grey + origin + y * down;
            for (int x = 0; x < m_reducedWidth; ++x, to += across)
                *to = *stored++;
        }
    }
    return true;
}

Ditherer::Ditherer(bool blending, const LcdPanel& panel)
    : m_share(kShareEntries), m_light(kShareEntries), m_blending(blending)
{
    // The blue-noise pattern moves each pixel's threshold by up to a
    // sixteenth of the range: enough to break the worms of plain error
    // diffusion in flat greys, too little to cost detail.
    constexpr int32_t kMidRank = kBlueNoiseSide * kBlueNoiseSide / 2;
    constexpr int32_t kRankToThreshold = 65536 / 16 / kMidRank;
    const auto& ranks = BlueNoiseRanks();
    m_thresholds.resize(kLcdWidth * kLcdHeight);
    for (int y = 0; y < kLcdHeight; ++y)
        for (int x = 0; x < kLcdWidth; ++x) {
            const int32_t rank = ranks[static_cast<size_t>((y % kBlueNoiseSide) * kBlueNoiseSide + x % kBlueNoiseSide)];
            m_thresholds[static_cast<size_t>(y * kLcdWidth + x)] = 32768 + (rank - kMidRank) * kRankToThreshold;
        }
    for (int i = 0; i < kShareEntries; ++i) {
        const double light = LightOfCode(double(i) / (255.0 * kShareSteps));
        m_share[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(UnlitShareForLight(light, panel) * 65535));
        m_light[static_cast<size_t>(i)] = static_cast<float>(light);
    }
    m_panel = panel;
}

void Ditherer::Dither(const LcdPicture& p, LcdFrame& frame)
{
    if (!m_blending) {
        Search(p, frame);
        return;
    }
    frame.fill(0);
    const int phase = m_blending ? int(m_frames % kBlendedPatterns) : 0;
    LcdFrame& before = m_before[static_cast<size_t>(phase)];
    if (m_blending) {
        if (phase == 0)
            std::fill(m_carry.begin(), m_carry.end(), 0);
        Diffuse<true>(p, before, frame, p.left, p.top, p.width, p.height);
    } else {
        Diffuse<false>(p, before, frame, p.left, p.top, p.width, p.height);
    }
    ++m_frames;
    before = frame;
    if (m_frames >= (m_blending ? kBlendedPatterns : 1))
        m_haveBefore = true;
}

void Ditherer::UpdateShares(const LcdPicture& p)
{
    // At blending rates a picture stands for two or three frames, and
    // parts of it often stand longer: the shares of a row are worked out
    // again only where its greys changed.
    LcdPicture& kept = m_sharesOf;
    const bool sameArea = m_haveShares && p.left == kept.left && p.top == kept.top && p.width == kept.width &&
                          p.height == kept.height;
    kept.left = p.left;
    kept.top = p.top;
    kept.width = p.width;
    kept.height = p.height;
    m_haveShares = true;
    const VectorKernel kernel = BestVectorKernel();
    const size_t rowBytes = sizeof(float) * static_cast<size_t>(p.width);
    for (int y = p.top; y < p.top + p.height; ++y) {
        const size_t start = static_cast<size_t>(y * kLcdWidth + p.left);
        const float* grey = p.grey.data() + start;
        float* keptGrey = kept.grey.data() + start;
        if (sameArea && std::memcmp(grey, keptGrey, rowBytes) == 0)
            continue;
        std::memcpy(keptGrey, grey, rowBytes);
        SharesOfRow(kernel, grey, m_share.data(), p.width, m_shares.data() + start);
    }
}

// Floyd-Steinberg over the picture area only, so no error leaks into the
// bars; rows alternate direction to avoid the drift of one-way scanning.
template <bool kBlending>
void Ditherer::Diffuse(const LcdPicture& p, const LcdFrame& previous, LcdFrame& frame, int left, int top, int width,
                       int height)
{
    // A pixel keeps its state of the frame before (at blending rates, of
    // the frame a cycle before) unless the light it owes passes the
    // threshold by this much, about a tenth of the range: grain and small
    // changes no longer set the whole pattern boiling, while what moves
    // still follows the picture.
    constexpr int32_t kStickiness = 6144;
    const VectorKernel kernel = BestVectorKernel();
    if (kBlending)
        UpdateShares(p);
    std::array<int32_t, kLcdWidth> rowErrors[2]{};
    std::array<int32_t, kLcdWidth> rowShares;
    int32_t* current = rowErrors[0].data();
    int32_t* next = rowErrors[1].data();
    DiffusionRowArgs row;
    row.stickiness = m_haveBefore ? kStickiness : 0;
    row.width = width;
    for (int r = 0; r < height; ++r) {
        const int y = top + r;
        const size_t start = static_cast<size_t>(y * kLcdWidth + left);
        if (kBlending) {
            row.shares = m_shares.data() + start;
            // At blending rates a pixel also owes what the showings before
            // it in the cycle got wrong there, so that their blend comes
            // close to its light pixel by pixel.
            row.carry = m_carry.data() + start;
        } else {
            SharesOfRow(kernel, p.grey.data() + start, m_share.data(), width, rowShares.data());
            row.shares = rowShares.data();
        }
        row.tips = m_thresholds.data() + start;
        row.before = previous.data() + (y >> 3) * kLcdWidth + left;
        row.band = frame.data() + (y >> 3) * kLcdWidth + left;
        row.bit = y & 7;
        row.step = (r & 1) == 0 ? 1 : -1;
        row.current = current;
        row.next = next;
        DiffuseRow(kernel, row);
        std::swap(current, next);
    }
}

namespace {
// A pixel is switched only where that lowers the error the eye sees by
// more than this, in squared codes (0..255) of the blurred picture: about
// what the grain of a camera does, a hundredth of what switching a pixel
// alone does in a mid-grey. The pattern still settles a little further
// over the first frames of a still picture, then holds.
constexpr float kHold = 25.0f;
// The mean change of the codes from which a picture is new (a cut): a pan
// or a face that moves changes them far less, and their pattern is the
// better start.
constexpr float kNewPicture = 24.0f;
// A block of 8 x 8 pixels is made again only where the picture changed,
// from the one its pattern was made for, by more than grain does: by this
// much somewhere in the light the eye sees (blurred 3 x 3, in codes), as
// an edge or a face that moves does, or by this much in its mean, as a
// slow fade or pan does over a few frames. Grain, averaged over the
// source pixels an LCD pixel takes in and blurred again by the eye, stays
// well below both; the rest of the frame keeps its pattern as it is.
constexpr float kMoved = 6.0f;
constexpr float kDrift = 1.5f;
// Passes of the search: a new picture's to the end, so that it holds as it
// is when it comes again; of a part come to rest, nearly all the gain
// comes in the first two.
constexpr int kNewPasses = 12;
constexpr int kFollowingPasses = 2;
constexpr int kBlock = 8;
// A block that moved is searched once it has stood this many frames: a
// block that moves on again at once would waste it.
constexpr uint8_t kRest = 2;
constexpr uint8_t kSearched = 255;
}  // namespace

bool Ditherer::MarkChanged(const LcdPicture& p, std::vector<uint8_t>& dirty)
{
    const LcdPicture& before = m_pictureBefore;
    if (before.left != p.left || before.top != p.top || before.width != p.width || before.height != p.height)
        return false;
    const int w = p.width, h = p.height;
    const int across = (w + kBlock - 1) / kBlock;
    dirty.assign(size_t(across * ((h + kBlock - 1) / kBlock)), 0);
    // Whole rows at a time, without branches, as vector instructions run
    // them: the change of each pixel with its two neighbours in the row
    // (the first half of the eye's blur), kept for three rows.
    float* rows[3] = {m_rowSums.data(), m_rowSums.data() + kLcdWidth, m_rowSums.data() + 2 * kLcdWidth};
    std::array<float, kLcdWidth> most{};   // per column over the row of blocks
    std::array<float, kLcdWidth> total{};  // likewise
    float* d = m_change.data() + 1;
    float sum = 0;
    const auto rowSums = [&](int y, float* to) {
        const float* now = p.grey.data() + (p.top + y) * kLcdWidth + p.left;
        const float* then = before.grey.data() + (p.top + y) * kLcdWidth + p.left;
        for (int x = 0; x < w; ++x)
            d[x] = now[x] - then[x];
        d[-1] = d[0];
        d[w] = d[w - 1];
        for (int x = 0; x < w; ++x)
            to[x] = d[x - 1] + d[x] + d[x + 1];
    };
    rowSums(0, rows[1]);
    std::copy(rows[1], rows[1] + w, rows[0]);
    for (int y = 0; y < h; ++y) {
        if (y + 1 < h)
            rowSums(y + 1, rows[2]);
        else
            std::copy(rows[1], rows[1] + w, rows[2]);
        for (int x = 0; x < w; ++x) {
            most[size_t(x)] = std::max(most[size_t(x)], std::abs(rows[0][x] + rows[1][x] + rows[2][x]));
            total[size_t(x)] += rows[1][x];
        }
        if (y % kBlock == kBlock - 1 || y == h - 1) {
            // The row sums count each pixel about thrice.
            const int count = y % kBlock + 1;
            uint8_t* flags = dirty.data() + (y / kBlock) * across;
            for (int bx = 0; bx < across; ++bx) {
                const int x0 = bx * kBlock, x1 = std::min(x0 + kBlock, w);
                float peak = 0, all = 0, apart = 0;
                for (int x = x0; x < x1; ++x) {
                    peak = std::max(peak, most[size_t(x)]);
                    all += total[size_t(x)];
                }
                apart = std::abs(all);
                sum += apart;
                flags[bx] = peak > 9.0f * kMoved || apart > 3.0f * kDrift * float(count * (x1 - x0));
            }
            most.fill(0);
            total.fill(0);
        }
        std::rotate(rows, rows + 1, rows + 3);
    }
    // A cut: the mean change of the blocks, far beyond what moves.
    return sum <= 3.0f * kNewPicture * float(w * h);
}

void Ditherer::Search(const LcdPicture& p, LcdFrame& frame)
{
    if (!m_search) {
        m_search = std::make_unique<PatternSearch>(m_panel);
        m_level.resize(kLcdWidth * kLcdHeight);
        m_shown.resize(kLcdWidth * kLcdHeight);
        m_change.resize(kLcdWidth + 2);
        m_rowSums.resize(3 * kLcdWidth);
    }
    LcdFrame& before = m_before[0];
    const int w = p.width, h = p.height;
    const int across = (w + kBlock - 1) / kBlock, down = (h + kBlock - 1) / kBlock;
    const bool continued = m_haveBefore && MarkChanged(p, m_dirty);
    // The parts to search, in blocks (the ends excluded).
    struct Part {
        int x0, y0, x1, y1;
    };
    std::vector<Part> parts;
    if (continued) {
        // Where the picture moves, the frame follows it as error diffusion
        // does, at what that costs: what moves is seen blurred, by the eye
        // and by the LCD alike, and a search of every frame's changes cost
        // more than all the rest of the writer. A part that has come to
        // rest is searched once, and then holds.
        frame = before;
        int firstRow = down, lastRow = -1;
        for (int by = 0; by < down; ++by)
            for (int bx = 0; bx < across; ++bx)
                if (m_dirty[size_t(by * across + bx)]) {
                    firstRow = std::min(firstRow, by);
                    lastRow = by;
                }
        if (lastRow >= 0) {
            // Diffused in one piece from the first row of blocks that
            // changed to the last, so that what each row leaves undone
            // is carried into the next (pieces apart would each drop
            // theirs, and so shift the light), then taken where the
            // picture changed.
            const int y0 = firstRow * kBlock, y1 = std::min(lastRow * kBlock + kBlock, h);
            LcdFrame diffused{};
            Diffuse<false>(p, before, diffused, p.left, p.top + y0, w, y1 - y0);
            for (int by = firstRow; by <= lastRow; ++by)
                for (int bx = 0; bx < across; ++bx) {
                    if (!m_dirty[size_t(by * across + bx)])
                        continue;
                    const int x0 = bx * kBlock, x1 = std::min(x0 + kBlock, w);
                    for (int y = p.top + by * kBlock; y < p.top + std::min(by * kBlock + kBlock, h); ++y) {
                        const uint8_t bit = static_cast<uint8_t>(1u << (y & 7));
                        uint8_t* to = frame.data() + (y >> 3) * kLcdWidth + p.left;
                        const uint8_t* from = diffused.data() + (y >> 3) * kLcdWidth + p.left;
                        for (int x = x0; x < x1; ++x)
                            to[x] = static_cast<uint8_t>((to[x] & ~bit) | (from[x] & bit));
                        const size_t first = size_t(y * kLcdWidth + p.left);
                        std::copy(p.grey.data() + first + x0, p.grey.data() + first + x1,
                                  m_pictureBefore.grey.data() + first + x0);
                    }
                }
        }
        // Runs of blocks that have come to rest since they moved, row by
        // row of blocks.
        m_rest.resize(m_dirty.size(), kSearched);
        for (size_t b = 0; b < m_dirty.size(); ++b)
            m_rest[b] = m_dirty[b] ? 0 : m_rest[b] == kSearched ? kSearched : uint8_t(m_rest[b] + 1);
        for (int by = 0; by < down; ++by) {
            int start = -1;
            for (int bx = 0; bx <= across; ++bx) {
                const size_t b = size_t(by * across + bx);
                const bool settled = bx < across && m_rest[b] != kSearched && m_rest[b] >= kRest;
                if (settled) {
                    m_rest[b] = kSearched;
                    if (start < 0)
                        start = bx;
                }
                if (!settled && start >= 0) {
                    parts.push_back(Part{start, by, bx, by + 1});
                    start = -1;
                }
            }
        }
    } else {
        m_haveBefore = false;
        frame.fill(0);
        Diffuse<false>(p, before, frame, p.left, p.top, p.width, p.height);
        parts.push_back(Part{0, 0, across, down});
        m_pictureBefore = p;
        m_rest.assign(size_t(across * down), kSearched);
    }
    for (const Part& part : parts) {
        const int x0 = part.x0 * kBlock, y0 = part.y0 * kBlock;
        const int pw = std::min(part.x1 * kBlock, w) - x0, ph = std::min(part.y1 * kBlock, h) - y0;
        for (int y = 0; y < ph; ++y) {
            const size_t start = size_t((p.top + y0 + y) * kLcdWidth + p.left + x0);
            const float* grey = p.grey.data() + start;
            float* level = m_level.data() + y * pw;
            for (int x = 0; x < pw; ++x)
                level[x] = m_light[static_cast<size_t>(ShareIndex(grey[x]))];
            // The picture this part's pattern is made for, from here on.
            std::copy(grey, grey + pw, m_pictureBefore.grey.data() + start);
        }
        m_search->Refine(m_level.data(), m_level.data(), p.left + x0, p.top + y0, pw, ph, continued ? kHold : 0.0f,
                         continued ? kFollowingPasses : kNewPasses, frame.data(), m_shown.data());
    }
    ++m_frames;
    before = frame;
    m_haveBefore = true;
}

}  // namespace rvf
