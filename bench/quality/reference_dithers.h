// The usual one-bit dithers, to measure ours against. Each takes the share
// of unlit pixels wanted per LCD pixel (0..1, row-major 112 x 64) and gives
// one-bit pictures: 1 unlit, 0 dark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Shares = std::vector<float>;
using Bits = std::vector<uint8_t>;

// Floyd-Steinberg, left to right on every row.
Bits FloydSteinberg(const Shares& shares);
// Thresholds of the 8 x 8 Bayer matrix.
Bits OrderedBayer8(const Shares& shares);
// ffmpeg's own conversion to one-bit ("monob"), with `options` (for
// example "-sws_dither ed"), of many pictures at once; empty if ffmpeg fails.
std::vector<Bits> FfmpegOneBit(const std::vector<Shares>& pictures, const std::string& options,
                               const std::string& folder);

}  // namespace bench
