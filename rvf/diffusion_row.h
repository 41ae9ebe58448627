// One row of the dither's error diffusion (Floyd-Steinberg, on shares of
// unlit pixels 0 .. 65535), and the shares of a row of greys, in plain
// instructions or in AVX2, with the same results to the bit.
#pragma once

#include "rvf/vector_kernel.h"

#include <cstdint>

namespace rvf {

inline constexpr int32_t kUnlitShare = 65535;
inline constexpr int kShareSteps = 16;  // grey codes are looked up in sixteenths
inline constexpr int kShareEntries = 255 * kShareSteps + 1;

// Where a grey, 0 .. 255, is looked up among the shares. Written so that a
// row of them becomes vector instructions.
inline int32_t ShareIndex(float grey)
{
    const float scaled = grey * float(kShareSteps) + 0.5f;
    const float clamped = scaled > 0.0f ? (scaled < float(kShareEntries - 1) ? scaled : float(kShareEntries - 1)) : 0.0f;
    return static_cast<int32_t>(clamped);
}

// `table` holds a share for each of kShareEntries indexes.
void SharesOfRow(VectorKernel kernel, const float* grey, const uint16_t* table, int width, int32_t* shares);

struct DiffusionRowArgs {
    const int32_t* shares = nullptr;  // what each pixel should give, at most 112
    const int32_t* tips = nullptr;    // where each tips from dark to unlit
    // The frame the pattern is kept from, in the LCD's order from the
    // row's first pixel, and the row's bit in it; likewise the frame made.
    const uint8_t* before = nullptr;
    uint8_t* band = nullptr;
    int bit = 0;
    // How far past its tip a pixel's light must be to change from the
    // frame before.
    int32_t stickiness = 0;
    int width = 0;
    int step = 1;  // 1 left to right, -1 right to left
    // What the row above handed down, and what this one hands to the row
    // below: `width` pixels each.
    const int32_t* current = nullptr;
    int32_t* next = nullptr;
    // At blending rates, what the showings so far in the cycle got wrong
    // per pixel: added to the shares, and updated.
    int32_t* carry = nullptr;
};

void DiffuseRow(VectorKernel kernel, const DiffusionRowArgs& row);

}  // namespace rvf
