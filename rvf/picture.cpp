#include "rvf/picture.h"

#include <algorithm>
#include <cmath>

namespace rvf {

namespace {
// Whole rows whose 8-bit sum fits 16 bits.
constexpr int kMostWholeRows = 65535 / 255;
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
    area.width = std::clamp(w, 1, kLcdWidth);
    area.height = std::clamp(h, 1, kLcdHeight);
    area.left = (kLcdWidth - area.width) / 2;
    area.top = (kLcdHeight - area.height) / 2;
}

void PictureReducer::BuildAxis(int sourceLength, int targetLength, Axis& axis)
{
    axis.spans.assign(static_cast<size_t>(targetLength), {});
    axis.weights.clear();
    const double scale = double(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double from = i * scale;
        const double to = std::min<double>((i + 1) * scale, sourceLength);
        int first = std::min(static_cast<int>(from), sourceLength - 1);
        int last = std::clamp(static_cast<int>(std::ceil(to)) - 1, first, sourceLength - 1);
        Span& span = axis.spans[static_cast<size_t>(i)];
        span.first = first;
        span.count = last - first + 1;
        span.weights = axis.weights.size();
        for (int s = first; s <= last; ++s) {
            const double overlap = std::min<double>(to, s + 1) - std::max<double>(from, s);
            axis.weights.push_back(static_cast<float>(std::max(overlap, 0.0) / (to - from)));
        }
    }
}

namespace {
// Left as they are, video's black and white would come out as one LCD
// pixel in sixteen lit and unlit.
constexpr float kVideoBlack = 16.0f;
constexpr float kVideoToFullScale = 255.0f / (235.0f - 16.0f);
}  // namespace

bool PictureReducer::Reduce(const GreyImage& image, LcdPicture& out)
{
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride < image.width)
        return false;
    if (image.width != m_width || image.height != m_height || image.pixelAspect != m_pixelAspect) {
        m_width = image.width;
        m_height = image.height;
        m_pixelAspect = image.pixelAspect;
        FitPicture(m_width, m_height, m_pixelAspect, m_area);
        BuildAxis(m_width, m_area.width, m_columns);
        BuildAxis(m_height, m_area.height, m_rows);
        m_row.assign(static_cast<size_t>(m_width), 0.0f);
        m_sum.assign(static_cast<size_t>(m_width), 0);
    }
    out.left = m_area.left;
    out.top = m_area.top;
    out.width = m_area.width;
    out.height = m_area.height;
    out.grey.fill(255.0f);

    const size_t width = static_cast<size_t>(m_width);
    float* row = m_row.data();
    for (int y = 0; y < m_area.height; ++y) {
        // Rows first: a weighted sum of whole source rows runs over
        // contiguous memory, so the wide part of the work is cheap.
        const Span& rows = m_rows.spans[static_cast<size_t>(y)];
        const float* weights = m_rows.weights.data() + rows.weights;
        auto sourceRow = [&](int r) { return image.pixels + static_cast<ptrdiff_t>(rows.first + r) * image.stride; };
        const int inner = rows.count - 2;
        if (inner >= 2 && inner <= kMostWholeRows) {
            // The rows between the first and the last lie whole in this LCD
            // row and share one weight: adding them as integers is the
            // cheapest pass over most of the source.
            uint16_t* sum = m_sum.data();
            const uint8_t* second = sourceRow(1);
            for (size_t x = 0; x < width; ++x)
                sum[x] = second[x];
            for (int r = 2; r <= inner; ++r) {
                const uint8_t* source = sourceRow(r);
                for (size_t x = 0; x < width; ++x)
                    sum[x] = static_cast<uint16_t>(sum[x] + source[x]);
            }
            const uint8_t* top = sourceRow(0);
            const uint8_t* bottom = sourceRow(rows.count - 1);
            const float topWeight = weights[0];
            const float innerWeight = weights[1];
            const float bottomWeight = weights[rows.count - 1];
            for (size_t x = 0; x < width; ++x)
                row[x] = topWeight * float(top[x]) + innerWeight * float(sum[x]) + bottomWeight * float(bottom[x]);
        } else {
            std::fill(row, row + width, 0.0f);
            for (int r = 0; r < rows.count; ++r) {
                const float weight = weights[r];
                const uint8_t* source = sourceRow(r);
                for (size_t x = 0; x < width; ++x)
                    row[x] += weight * float(source[x]);
            }
        }
        float* target = out.grey.data() + (out.top + y) * kLcdWidth + out.left;
        for (int x = 0; x < m_area.width; ++x) {
            const Span& columns = m_columns.spans[static_cast<size_t>(x)];
            const float* weights = m_columns.weights.data() + columns.weights;
            const float* values = row + columns.first;
            float sum = 0;
            for (int c = 0; c < columns.count; ++c)
                sum += weights[c] * values[c];
            target[x] = image.videoRange ? std::clamp((sum - kVideoBlack) * kVideoToFullScale, 0.0f, 255.0f) : sum;
        }
    }
    return true;
}

namespace {

// The dither works in whole sixteenths of a grey level: each pixel's error
// feeds the next, so this chain is its cost, and integers keep its steps
// short.
constexpr int32_t kOne = 16;
constexpr int32_t kMid = 128 * kOne;
constexpr int32_t kWhite = 255 * kOne;

// One LCD row of targets: the picture's grey in sixteenths, plus what the
// earlier showings of this picture got wrong there.
void RowTargets(const float* grey, const int32_t* carry, int width, int32_t* targets)
{
    for (int x = 0; x < width; ++x) {
        const float scaled = grey[x] * float(kOne);
        targets[x] = static_cast<int32_t>(scaled + (scaled < 0 ? -0.5f : 0.5f)) + (carry ? carry[x] : 0);
    }
}

// Plain thresholding, for comparison.
void Threshold(const float* grey, const LcdPicture& p, int32_t* carry, LcdFrame& frame)
{
    std::array<int32_t, kLcdWidth> targets{};
    for (int y = p.top; y < p.top + p.height; ++y) {
        const size_t start = static_cast<size_t>(y * kLcdWidth + p.left);
        int32_t* rowCarry = carry ? carry + start : nullptr;
        RowTargets(grey + start, rowCarry, p.width, targets.data());
        uint8_t* band = frame.data() + (y >> 3) * kLcdWidth + p.left;
        const int bit = y & 7;
        for (int x = 0; x < p.width; ++x) {
            const int32_t dark = targets[static_cast<size_t>(x)] < kMid;
            band[x] = static_cast<uint8_t>(band[x] | (dark << bit));
            if (rowCarry)
                rowCarry[x] = targets[static_cast<size_t>(x)] - ((dark - 1) & kWhite);
        }
    }
}

// Floyd-Steinberg over the picture area only, so no error leaks into the
// bars; rows alternate direction to avoid the drift of one-way scanning.
// There is no branch on whether a pixel is dark, which is as good as random.
void DiffuseErrors(const float* grey, const LcdPicture& p, bool flip, int32_t* carry, LcdFrame& frame)
{
    std::array<int32_t, kLcdWidth + 2> rowErrors[2]{};
    std::array<int32_t, kLcdWidth> targets{};
    int32_t* current = rowErrors[0].data() + 1;
    int32_t* next = rowErrors[1].data() + 1;
    for (int y = 0; y < p.height; ++y) {
        std::fill(next - 1, next + p.width + 1, 0);
        const int lcdRow = p.top + y;
        const size_t start = static_cast<size_t>(lcdRow * kLcdWidth + p.left);
        int32_t* rowCarry = carry ? carry + start : nullptr;
        RowTargets(grey + start, rowCarry, p.width, targets.data());
        const bool forward = ((y + (flip ? 1 : 0)) & 1) == 0;
        const int step = forward ? 1 : -1;
        int x = forward ? 0 : p.width - 1;
        uint8_t* band = frame.data() + (lcdRow >> 3) * kLcdWidth + p.left;
        const int bit = lcdRow & 7;
        // The share for the next pixel of the row stays in a register: the
        // chain from pixel to pixel does not go through memory.
        int32_t ahead = 0;
        for (int i = 0; i < p.width; ++i, x += step) {
            const int32_t target = targets[static_cast<size_t>(x)];
            const int32_t value = target + current[x] + ahead;
            const int32_t dark = value < kMid;
            band[x] = static_cast<uint8_t>(band[x] | (dark << bit));
            const int32_t shown = (dark - 1) & kWhite;
            const int32_t error = value - shown;
            // Shifts round down below zero too; a sixteenth of a level is
            // far below what the LCD shows.
            ahead = (error * 7) >> 4;
            next[x - step] += (error * 3) >> 4;
            next[x] += (error * 5) >> 4;
            next[x + step] += error >> 4;
            if (rowCarry)
                rowCarry[x] = target - shown;
        }
        std::swap(current, next);
    }
}

}  // namespace

Ditherer::Ditherer(DitherMethod method, RepeatVariation variation) : m_method(method), m_variation(variation) {}

void Ditherer::NewPicture() { m_shown = 0; }

void Ditherer::Dither(const LcdPicture& picture, LcdFrame& frame)
{
    frame.fill(0);
    int32_t* carry = nullptr;
    if (m_variation == RepeatVariation::CarryError) {
        if (m_shown == 0)
            m_carry.fill(0);
        carry = m_carry.data();
    }
    if (m_method == DitherMethod::Threshold)
        Threshold(picture.grey.data(), picture, carry, frame);
    else
        DiffuseErrors(picture.grey.data(), picture, m_variation == RepeatVariation::FlipScan && (m_shown & 1), carry,
                      frame);
    ++m_shown;
}

}  // namespace rvf
