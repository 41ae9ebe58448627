#include "rvf/area_average.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MOVLARK_AREA_AVX2 1
#endif

namespace rvf {

void BuildAreaAxis(int sourceLength, int targetLength, AreaAxis& axis)
{
    axis.spans.assign(static_cast<size_t>(targetLength), {});
    axis.weights.clear();
    const double scale = double(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double from = i * scale;
        const double to = std::min<double>((i + 1) * scale, sourceLength);
        int first = std::min(static_cast<int>(from), sourceLength - 1);
        int last = std::clamp(static_cast<int>(std::ceil(to)) - 1, first, sourceLength - 1);
        AreaAxis::Span& span = axis.spans[static_cast<size_t>(i)];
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
// Whole rows whose 8-bit sum fits 16 bits.
constexpr int kMostWholeRows = 65535 / 255;
// Left as they are, video's black and white would come out as one LCD
// pixel in sixteen lit and unlit.
constexpr float kVideoBlack = 16.0f;
constexpr float kVideoToFullScale = 255.0f / (235.0f - 16.0f);

// The rows between the first and the last of a span lie whole in its target
// row and share one weight: adding them as integers is the cheapest pass
// over most of the source. Both kernels take this path for the same spans,
// so that their sums are the same.
bool SumsWholeRows(int count)
{
    const int inner = count - 2;
    return inner >= 2 && inner <= kMostWholeRows;
}

// One target row's weighted sum of whole source rows: a pass over contiguous
// memory, the wide part of the work.
void SumRowsPlain(const uint8_t* first, ptrdiff_t stride, int count, const float* weights, size_t width,
                  uint16_t* sum, float* row)
{
    auto sourceRow = [&](int r) { return first + static_cast<ptrdiff_t>(r) * stride; };
    if (SumsWholeRows(count)) {
        const int inner = count - 2;
        const uint8_t* second = sourceRow(1);
        for (size_t x = 0; x < width; ++x)
            sum[x] = second[x];
        for (int r = 2; r <= inner; ++r) {
            const uint8_t* source = sourceRow(r);
            for (size_t x = 0; x < width; ++x)
                sum[x] = static_cast<uint16_t>(sum[x] + source[x]);
        }
        const uint8_t* top = sourceRow(0);
        const uint8_t* bottom = sourceRow(count - 1);
        const float topWeight = weights[0];
        const float innerWeight = weights[1];
        const float bottomWeight = weights[count - 1];
        for (size_t x = 0; x < width; ++x)
            row[x] = topWeight * float(top[x]) + innerWeight * float(sum[x]) + bottomWeight * float(bottom[x]);
    } else {
        std::fill(row, row + width, 0.0f);
        for (int r = 0; r < count; ++r) {
            const float weight = weights[r];
            const uint8_t* source = sourceRow(r);
            for (size_t x = 0; x < width; ++x)
                row[x] += weight * float(source[x]);
        }
    }
}

void AreaAveragePlain(const GreyPlane& source, const AreaAxis& rows, const AreaAxis& columns, bool videoRange,
                      const FloatPlane& target, AreaScratch& scratch)
{
    const size_t width = static_cast<size_t>(source.width);
    scratch.rows.resize(width);
    scratch.sums.resize(width);
    float* row = scratch.rows.data();
    const int targetWidth = static_cast<int>(columns.spans.size());
    for (size_t y = 0; y < rows.spans.size(); ++y) {
        // Rows first, then columns of the one row that makes.
        const AreaAxis::Span& span = rows.spans[y];
        const uint8_t* first = source.pixels + static_cast<ptrdiff_t>(span.first) * source.stride;
        SumRowsPlain(first, source.stride, span.count, rows.weights.data() + span.weights, width,
                     scratch.sums.data(), row);
        float* out = target.pixels + static_cast<ptrdiff_t>(y) * target.stride;
        for (int x = 0; x < targetWidth; ++x) {
            const AreaAxis::Span& across = columns.spans[static_cast<size_t>(x)];
            const float* weights = columns.weights.data() + across.weights;
            const float* values = row + across.first;
            float sum = 0;
            for (int c = 0; c < across.count; ++c)
                sum += weights[c] * values[c];
            out[x] = sum;
        }
        // Apart from the sums, which run one after another, so that this
        // runs in vector instructions.
        if (videoRange)
            for (int x = 0; x < targetWidth; ++x)
                out[x] = std::clamp((out[x] - kVideoBlack) * kVideoToFullScale, 0.0f, 255.0f);
    }
}

#ifdef MOVLARK_AREA_AVX2
// Without FMA, which would round the products differently: every sum here
// is the plain kernel's, operation for operation, so the pictures stay the
// same on every CPU. The plain kernel sums each target pixel's columns one
// after another; here eight target rows are reduced side by side, so the
// eight sums of a column are one vector, and the row sums are stored turned
// (a source column's eight values together) for that.
constexpr int kLanes = 8;

#define MOVLARK_AVX2 __attribute__((target("avx2"), always_inline)) inline

MOVLARK_AVX2 __m256 Floats(__m256i whole)
{
    return _mm256_cvtepi32_ps(whole);
}

MOVLARK_AVX2 __m256 EightBytes(const uint8_t* at)
{
    return Floats(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))));
}

MOVLARK_AVX2 __m256i SixteenBytes(const uint8_t* at)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// Asks for the line `ahead` bytes on, which may lie beyond the picture: a
// prefetch never faults, and the address is not made a pointer into it.
MOVLARK_AVX2 void FetchAhead(const uint8_t* at, ptrdiff_t ahead)
{
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + uintptr_t(ahead)), _MM_HINT_T0);
}

// Sixteen columns from their sums of whole rows: top and bottom rows with
// their own weights, in the plain kernel's order.
MOVLARK_AVX2 void WeighSixteen(__m256i sums, const uint8_t* top, const uint8_t* bottom, __m256 topWeight,
                               __m256 innerWeight, __m256 bottomWeight, float* row)
{
    const __m256 low = Floats(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(sums)));
    const __m256 high = Floats(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(sums, 1)));
    const __m256 first = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(topWeight, EightBytes(top)), _mm256_mul_ps(innerWeight, low)),
        _mm256_mul_ps(bottomWeight, EightBytes(bottom)));
    const __m256 second = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(topWeight, EightBytes(top + 8)), _mm256_mul_ps(innerWeight, high)),
        _mm256_mul_ps(bottomWeight, EightBytes(bottom + 8)));
    _mm256_storeu_ps(row, first);
    _mm256_storeu_ps(row + 8, second);
}

// At least 16 columns: the last block of a row that does not fill one
// starts further back and does some columns again, to the same result.
__attribute__((target("avx2"))) void SumRowsAvx2(const uint8_t* first, ptrdiff_t stride, int count,
                                                 const float* weights, size_t width, uint16_t* sums, float* row)
{
    auto sourceRow = [&](int r) { return first + static_cast<ptrdiff_t>(r) * stride; };
    if (SumsWholeRows(count)) {
        const int inner = count - 2;
        const uint8_t* top = sourceRow(0);
        const uint8_t* second = sourceRow(1);
        const uint8_t* bottom = sourceRow(count - 1);
        const __m256 topWeight = _mm256_set1_ps(weights[0]);
        const __m256 innerWeight = _mm256_set1_ps(weights[1]);
        const __m256 bottomWeight = _mm256_set1_ps(weights[count - 1]);
        // Up to four rows at a time, each pass along the whole width (the
        // memory is read in the order it lies) into the sums; the last pass
        // weighs them. The rows are added as whole numbers, in any order.
        // The picture mostly comes from memory or another CPU's cache, and
        // the CPU fetches ahead along a row but not down the picture: the
        // lines four rows below are asked for while these are added, which
        // halves the time the reduce takes in a conversion.
        const ptrdiff_t ahead = 4 * stride;
        const uint8_t* source = second;
        int rest = inner;
        bool started = false;
        for (; rest > 4; rest -= 4, source += 4 * stride, started = true) {
            const uint8_t* rows[4] = {source, source + stride, source + 2 * stride, source + 3 * stride};
            size_t x = 0;
            for (; x + 16 <= width; x += 16) {
                if ((x & 63) == 0)
                    for (int k = 0; k < 4; ++k)
                        FetchAhead(rows[k] + x, ahead);
                __m256i sum = _mm256_add_epi16(_mm256_add_epi16(SixteenBytes(rows[0] + x), SixteenBytes(rows[1] + x)),
                                               _mm256_add_epi16(SixteenBytes(rows[2] + x), SixteenBytes(rows[3] + x)));
                __m256i* at = reinterpret_cast<__m256i*>(sums + x);
                if (started)
                    sum = _mm256_add_epi16(sum, _mm256_loadu_si256(at));
                _mm256_storeu_si256(at, sum);
            }
            for (; x < width; ++x)
                sums[x] = static_cast<uint16_t>((started ? sums[x] : 0) + rows[0][x] + rows[1][x] + rows[2][x] +
                                                rows[3][x]);
        }
        // The last pass does not store the sums, so its last block may
        // start further back and do some columns again.
        for (size_t x = 0; x < width; x += 16) {
            x = std::min(x, width - 16);
            __m256i sum = started ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + x)) : _mm256_setzero_si256();
            if ((x & 63) == 0) {
                for (int r = 0; r < rest; ++r)
                    FetchAhead(source + r * stride + x, ahead);
                FetchAhead(bottom + x, ahead);
            }
            for (int r = 0; r < rest; ++r)
                sum = _mm256_add_epi16(sum, SixteenBytes(source + r * stride + x));
            WeighSixteen(sum, top + x, bottom + x, topWeight, innerWeight, bottomWeight, row + x);
        }
    } else {
        for (size_t x = 0; x < width; x += 16) {
            x = std::min(x, width - 16);
            __m256 low = _mm256_setzero_ps(), high = _mm256_setzero_ps();
            for (int r = 0; r < count; ++r) {
                const __m256 weight = _mm256_set1_ps(weights[r]);
                const uint8_t* source = sourceRow(r) + x;
                low = _mm256_add_ps(low, _mm256_mul_ps(weight, EightBytes(source)));
                high = _mm256_add_ps(high, _mm256_mul_ps(weight, EightBytes(source + 8)));
            }
            _mm256_storeu_ps(row + x, low);
            _mm256_storeu_ps(row + x + 8, high);
        }
    }
}

// Eight vectors of eight, rows into columns.
MOVLARK_AVX2 void Transpose(__m256 v[kLanes])
{
    const __m256 a0 = _mm256_unpacklo_ps(v[0], v[1]), a1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 a2 = _mm256_unpacklo_ps(v[2], v[3]), a3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 a4 = _mm256_unpacklo_ps(v[4], v[5]), a5 = _mm256_unpackhi_ps(v[4], v[5]);
    const __m256 a6 = _mm256_unpacklo_ps(v[6], v[7]), a7 = _mm256_unpackhi_ps(v[6], v[7]);
    const __m256 b0 = _mm256_shuffle_ps(a0, a2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b1 = _mm256_shuffle_ps(a0, a2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b2 = _mm256_shuffle_ps(a1, a3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b3 = _mm256_shuffle_ps(a1, a3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b4 = _mm256_shuffle_ps(a4, a6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b5 = _mm256_shuffle_ps(a4, a6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b6 = _mm256_shuffle_ps(a5, a7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b7 = _mm256_shuffle_ps(a5, a7, _MM_SHUFFLE(3, 2, 3, 2));
    v[0] = _mm256_permute2f128_ps(b0, b4, 0x20);
    v[1] = _mm256_permute2f128_ps(b1, b5, 0x20);
    v[2] = _mm256_permute2f128_ps(b2, b6, 0x20);
    v[3] = _mm256_permute2f128_ps(b3, b7, 0x20);
    v[4] = _mm256_permute2f128_ps(b0, b4, 0x31);
    v[5] = _mm256_permute2f128_ps(b1, b5, 0x31);
    v[6] = _mm256_permute2f128_ps(b2, b6, 0x31);
    v[7] = _mm256_permute2f128_ps(b3, b7, 0x31);
}

__attribute__((target("avx2"))) void AreaAverageAvx2(const GreyPlane& source, const AreaAxis& rows,
                                                     const AreaAxis& columns, bool videoRange,
                                                     const FloatPlane& target, AreaScratch& scratch)
{
    const size_t width = static_cast<size_t>(source.width);
    const size_t targetWidth = columns.spans.size();
    const size_t targetHeight = rows.spans.size();
    // Eight target rows' row sums, row after row, then turned: a source
    // column's eight values together; then the eight rows' target pixels,
    // turned likewise.
    scratch.rows.resize(kLanes * width);
    scratch.sums.resize(width);
    scratch.columns.resize(kLanes * width);
    scratch.targets.resize(kLanes * targetWidth);
    float* rowSums = scratch.rows.data();
    float* columnSums = scratch.columns.data();
    float* targets = scratch.targets.data();
    const __m256 black = _mm256_set1_ps(kVideoBlack);
    const __m256 scale = _mm256_set1_ps(kVideoToFullScale);
    const __m256 none = _mm256_setzero_ps();
    const __m256 white = _mm256_set1_ps(255.0f);
    for (size_t y0 = 0; y0 < targetHeight; y0 += kLanes) {
        // The lanes of a last group that has fewer rows add up whatever
        // lies there, and are not stored.
        const size_t lanes = std::min<size_t>(kLanes, targetHeight - y0);
        for (size_t lane = 0; lane < lanes; ++lane) {
            const AreaAxis::Span& span = rows.spans[y0 + lane];
            SumRowsAvx2(source.pixels + static_cast<ptrdiff_t>(span.first) * source.stride, source.stride,
                        span.count, rows.weights.data() + span.weights, width, scratch.sums.data(),
                        rowSums + lane * width);
        }
        for (size_t x = 0; x < width; x += kLanes) {
            x = std::min(x, width - kLanes);
            __m256 v[kLanes];
            for (int lane = 0; lane < kLanes; ++lane)
                v[lane] = _mm256_loadu_ps(rowSums + size_t(lane) * width + x);
            Transpose(v);
            for (int i = 0; i < kLanes; ++i)
                _mm256_storeu_ps(columnSums + (x + size_t(i)) * kLanes, v[i]);
        }
        for (size_t x = 0; x < targetWidth; ++x) {
            const AreaAxis::Span& across = columns.spans[x];
            const float* weights = columns.weights.data() + across.weights;
            const float* values = columnSums + size_t(across.first) * kLanes;
            __m256 sum = _mm256_setzero_ps();
            for (int c = 0; c < across.count; ++c)
                sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(weights[c]),
                                                       _mm256_loadu_ps(values + size_t(c) * kLanes)));
            if (videoRange)
                sum = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(sum, black), scale), none), white);
            _mm256_storeu_ps(targets + x * kLanes, sum);
        }
        float* out = target.pixels + static_cast<ptrdiff_t>(y0) * target.stride;
        size_t x = 0;
        if (lanes == kLanes)
            for (; x + kLanes <= targetWidth; x += kLanes) {
                __m256 v[kLanes];
                for (int i = 0; i < kLanes; ++i)
                    v[i] = _mm256_loadu_ps(targets + (x + size_t(i)) * kLanes);
                Transpose(v);
                for (int lane = 0; lane < kLanes; ++lane)
                    _mm256_storeu_ps(out + lane * target.stride + ptrdiff_t(x), v[lane]);
            }
        for (size_t lane = 0; lane < lanes; ++lane)
            for (size_t rest = x; rest < targetWidth; ++rest)
                out[ptrdiff_t(lane) * target.stride + ptrdiff_t(rest)] = targets[rest * kLanes + lane];
    }
}
#endif

}  // namespace

void AreaAverage(VectorKernel kernel, const GreyPlane& source, const AreaAxis& rows, const AreaAxis& columns,
                 bool videoRange, const FloatPlane& target, AreaScratch& scratch)
{
#ifdef MOVLARK_AREA_AVX2
    // Narrower pictures than a vector's bytes are few and cheap.
    if (kernel == VectorKernel::Avx2 && source.width >= 16)
        return AreaAverageAvx2(source, rows, columns, videoRange, target, scratch);
#endif
    (void)kernel;
    AreaAveragePlain(source, rows, columns, videoRange, target, scratch);
}

void AreaAverage(const GreyPlane& source, const AreaAxis& rows, const AreaAxis& columns, bool videoRange,
                 const FloatPlane& target, AreaScratch& scratch)
{
    AreaAverage(BestVectorKernel(), source, rows, columns, videoRange, target, scratch);
}

}  // namespace rvf
