// A threshold pattern without low frequencies: pixels thresholded against it
// make greys of evenly scattered dots, with no worms and no grid, and a
// pixel changes only when its own grey crosses its threshold.
#pragma once

#include <array>
#include <cstdint>

namespace rvf {

inline constexpr int kBlueNoiseSide = 32;  // the pattern tiles the plane

// The rank of each cell, 0 .. side * side - 1, row-major: the first k ranks
// are k dots as evenly spread as the void-and-cluster method places them.
// Made once, on first use.
const std::array<uint16_t, kBlueNoiseSide * kBlueNoiseSide>& BlueNoiseRanks();

}  // namespace rvf
