#include "rvf/diffusion_row.h"

#include "rvf/format.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MOVLARK_DIFFUSION_AVX2 1
#endif

namespace rvf {

namespace {

// What the passes over a row hand each other, per pixel of the row.
struct RowWork {
    std::array<int32_t, kLcdWidth> targets;  // the share, at blending rates with what is owed from before
    std::array<int32_t, kLcdWidth> owed;     // and with what the row above handed down
    std::array<int32_t, kLcdWidth> room;     // the largest share from the neighbour that leaves it dark
    // 7 times its error, dark and unlit, without that share (the error's
    // share for the next pixel is 7/16 of it).
    std::array<int32_t, kLcdWidth> dark7;
    std::array<int32_t, kLcdWidth> unlit7;
    std::array<int32_t, kLcdWidth> ahead;  // the share from the neighbour
    // The errors, with a pixel of none beyond each end.
    std::array<int32_t, kLcdWidth + 2> errors;
};

// Each step of the passes for one pixel; the AVX2 passes do the same for
// eight at a time and leave the rest of the row to these.
template <bool kBlending>
inline void PrepareOne(const DiffusionRowArgs& row, int x, RowWork& work)
{
    const int32_t target = kBlending ? row.shares[x] + row.carry[x] : row.shares[x];
    const int32_t wasDark = (row.before[x] >> row.bit) & 1;
    const int32_t threshold = row.tips[x] - row.stickiness + (-wasDark & (2 * row.stickiness));
    const int32_t owed = target + row.current[x];
    work.targets[size_t(x)] = target;
    work.owed[size_t(x)] = owed;
    work.room[size_t(x)] = threshold - owed;
    work.dark7[size_t(x)] = owed * 7;
    work.unlit7[size_t(x)] = owed * 7 - 7 * kUnlitShare;
}

template <bool kBlending>
inline void SettleOne(const DiffusionRowArgs& row, int x, RowWork& work)
{
    // All ones where the pixel is unlit.
    const int32_t unlit = (work.room[size_t(x)] - work.ahead[size_t(x)]) >> 31;
    row.band[x] = static_cast<uint8_t>(row.band[x] | ((unlit + 1) << row.bit));
    const int32_t shown = unlit & kUnlitShare;
    work.errors[size_t(x) + 1] = work.owed[size_t(x)] + work.ahead[size_t(x)] - shown;
    if (kBlending)
        row.carry[x] = work.targets[size_t(x)] - shown;
}

// The next row's pixel below takes 5/16 of a pixel's error, the one behind
// it in the row 3/16 and the one ahead 1/16.
template <int kStep>
inline void SpreadOne(const DiffusionRowArgs& row, int x, const int32_t* error)
{
    row.next[x] = (error[x - kStep] >> 4) + ((error[x] * 5) >> 4) + ((error[x + kStep] * 3) >> 4);
}

// `dark` where the share from the neighbour leaves the pixel dark, else
// `unlit`: as good as random, so no branch, which the compilers make of the
// plain form.
inline int32_t DarkOrUnlit(int32_t share, int32_t room, int32_t dark, int32_t unlit)
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__("cmpl %[room], %[share]\n\tcmovgl %[unlit], %[dark]"
            : [dark] "+r"(dark)
            : [share] "r"(share), [room] "rm"(room), [unlit] "rm"(unlit)
            : "cc");
    return dark;
#else
    return share <= room ? dark : unlit;
#endif
}

// The chain from pixel to pixel is all that must run one pixel after
// another, so it carries only the share of its error a pixel hands to the
// next one in the row, and decides each pixel by comparing that share
// alone with what was worked out ahead: everything else (which pixels are
// dark, their errors, the next row's shares, what later showings owe) is
// worked out from the shares before and after, over the whole row at once.
template <int kStep>
inline void Chain(int width, RowWork& work)
{
    int32_t share = 0;
#pragma GCC unroll 4
    for (int i = 0; i < width; ++i) {
        const int x = kStep > 0 ? i : width - 1 - i;
        work.ahead[size_t(x)] = share;
        // Shifts round down below zero too; a unit is a 65535th of the
        // range, far below what the LCD shows.
        share = (share * 7 + DarkOrUnlit(share, work.room[size_t(x)], work.dark7[size_t(x)], work.unlit7[size_t(x)])) >>
                4;
    }
}

template <bool kBlending, int kStep>
void DiffuseRowPlain(const DiffusionRowArgs& row)
{
    RowWork work;
    for (int x = 0; x < row.width; ++x)
        PrepareOne<kBlending>(row, x, work);
    Chain<kStep>(row.width, work);
    work.errors[0] = 0;
    work.errors[size_t(row.width) + 1] = 0;
    for (int x = 0; x < row.width; ++x)
        SettleOne<kBlending>(row, x, work);
    // Every pixel of the next row is written, so it need not be cleared
    // first.
    const int32_t* error = work.errors.data() + 1;
    for (int x = 0; x < row.width; ++x)
        SpreadOne<kStep>(row, x, error);
}

void SharesOfRowPlain(const float* grey, const uint16_t* table, int width, int32_t* shares)
{
    for (int x = 0; x < width; ++x)
        shares[x] = ShareIndex(grey[x]);
#pragma GCC unroll 4
    for (int x = 0; x < width; ++x)
        shares[x] = table[shares[x]];
}

#ifdef MOVLARK_DIFFUSION_AVX2
#define MOVLARK_AVX2 __attribute__((target("avx2")))

MOVLARK_AVX2 inline __m256i Load(const int32_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

MOVLARK_AVX2 inline void Store(int32_t* at, __m256i value)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

template <bool kBlending, int kStep>
MOVLARK_AVX2 void DiffuseRowAvx2(const DiffusionRowArgs& row)
{
    RowWork work;
    const int width = row.width;
    const int whole = width & ~7;
    const __m128i bitUp = _mm_cvtsi32_si128(31 - row.bit);
    const __m128i bitDown = _mm_cvtsi32_si128(row.bit);
    const __m256i lowered = _mm256_set1_epi32(row.stickiness);
    const __m256i raised = _mm256_set1_epi32(2 * row.stickiness);
    const __m256i unlit7 = _mm256_set1_epi32(7 * kUnlitShare);
    for (int x = 0; x < whole; x += 8) {
        const __m256i share = Load(row.shares + x);
        const __m256i target = kBlending ? _mm256_add_epi32(share, Load(row.carry + x)) : share;
        const __m256i before =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.before + x)));
        // All ones where the pixel was dark.
        const __m256i wasDark = _mm256_srai_epi32(_mm256_sll_epi32(before, bitUp), 31);
        const __m256i threshold = _mm256_add_epi32(_mm256_sub_epi32(Load(row.tips + x), lowered),
                                                   _mm256_and_si256(wasDark, raised));
        const __m256i owed = _mm256_add_epi32(target, Load(row.current + x));
        const __m256i dark7 = _mm256_sub_epi32(_mm256_slli_epi32(owed, 3), owed);
        Store(work.targets.data() + x, target);
        Store(work.owed.data() + x, owed);
        Store(work.room.data() + x, _mm256_sub_epi32(threshold, owed));
        Store(work.dark7.data() + x, dark7);
        Store(work.unlit7.data() + x, _mm256_sub_epi32(dark7, unlit7));
    }
    for (int x = whole; x < width; ++x)
        PrepareOne<kBlending>(row, x, work);
    Chain<kStep>(width, work);
    work.errors[0] = 0;
    work.errors[size_t(width) + 1] = 0;
    const __m256i unlitShare = _mm256_set1_epi32(kUnlitShare);
    const __m256i one = _mm256_set1_epi32(1);
    for (int x = 0; x < whole; x += 8) {
        const __m256i ahead = Load(work.ahead.data() + x);
        const __m256i unlit = _mm256_srai_epi32(_mm256_sub_epi32(Load(work.room.data() + x), ahead), 31);
        const __m256i dark = _mm256_sll_epi32(_mm256_add_epi32(unlit, one), bitDown);
        const __m128i dark16 = _mm_packs_epi32(_mm256_castsi256_si128(dark), _mm256_extracti128_si256(dark, 1));
        __m128i* band = reinterpret_cast<__m128i*>(row.band + x);
        _mm_storel_epi64(band, _mm_or_si128(_mm_loadl_epi64(band), _mm_packus_epi16(dark16, dark16)));
        const __m256i shown = _mm256_and_si256(unlit, unlitShare);
        Store(work.errors.data() + x + 1, _mm256_sub_epi32(_mm256_add_epi32(Load(work.owed.data() + x), ahead), shown));
        if (kBlending)
            Store(row.carry + x, _mm256_sub_epi32(Load(work.targets.data() + x), shown));
    }
    for (int x = whole; x < width; ++x)
        SettleOne<kBlending>(row, x, work);
    const int32_t* error = work.errors.data() + 1;
    for (int x = 0; x < whole; x += 8) {
        const __m256i behind = Load(error + x - kStep);
        const __m256i own = Load(error + x);
        const __m256i beyond = Load(error + x + kStep);
        const __m256i five = _mm256_add_epi32(_mm256_slli_epi32(own, 2), own);
        const __m256i three = _mm256_add_epi32(_mm256_slli_epi32(beyond, 1), beyond);
        Store(row.next + x, _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(behind, 4), _mm256_srai_epi32(five, 4)),
                                             _mm256_srai_epi32(three, 4)));
    }
    for (int x = whole; x < width; ++x)
        SpreadOne<kStep>(row, x, error);
}

MOVLARK_AVX2 void SharesOfRowAvx2(const float* grey, const uint16_t* table, int width, int32_t* shares)
{
    const int whole = width & ~7;
    const __m256 steps = _mm256_set1_ps(float(kShareSteps));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 last = _mm256_set1_ps(float(kShareEntries - 1));
    const __m256 none = _mm256_setzero_ps();
    for (int x = 0; x < whole; x += 8) {
        // As ShareIndex, comparison for comparison.
        const __m256 scaled = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(grey + x), steps), half);
        const __m256 clamped =
            _mm256_and_ps(_mm256_cmp_ps(scaled, none, _CMP_GT_OQ), _mm256_min_ps(scaled, last));
        Store(shares + x, _mm256_cvttps_epi32(clamped));
    }
    // One by one: eight loads took less time than a gather of eight.
#pragma GCC unroll 4
    for (int x = 0; x < whole; ++x)
        shares[x] = table[shares[x]];
    for (int x = whole; x < width; ++x)
        shares[x] = table[ShareIndex(grey[x])];
}
#endif

}  // namespace

void SharesOfRow(VectorKernel kernel, const float* grey, const uint16_t* table, int width, int32_t* shares)
{
#ifdef MOVLARK_DIFFUSION_AVX2
    if (kernel == VectorKernel::Avx2)
        return SharesOfRowAvx2(grey, table, width, shares);
#endif
    (void)kernel;
    SharesOfRowPlain(grey, table, width, shares);
}

void DiffuseRow(VectorKernel kernel, const DiffusionRowArgs& row)
{
#ifdef MOVLARK_DIFFUSION_AVX2
    if (kernel == VectorKernel::Avx2) {
        if (row.carry)
            return row.step > 0 ? DiffuseRowAvx2<true, 1>(row) : DiffuseRowAvx2<true, -1>(row);
        return row.step > 0 ? DiffuseRowAvx2<false, 1>(row) : DiffuseRowAvx2<false, -1>(row);
    }
#endif
    (void)kernel;
    if (row.carry)
        return row.step > 0 ? DiffuseRowPlain<true, 1>(row) : DiffuseRowPlain<true, -1>(row);
    row.step > 0 ? DiffuseRowPlain<false, 1>(row) : DiffuseRowPlain<false, -1>(row);
}

}  // namespace rvf
