/*
 * Turns pictures of wanted unlit shares into one-bit pictures in three ways, so that quality.cpp
 * can judge them beside the writer's own frames. Two dithers work in memory on one picture at a
 * time; the third sends a whole batch through ffmpeg by way of files in a scratch folder. Results
 * keep the order of the input, since the caller looks them up by source picture number.
 */
#include "reference_dithers.h"

#include "files.h"

#include "rvf/format.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bench {

namespace {
constexpr int kW = rvf::kLcdWidth;
constexpr int kH = rvf::kLcdHeight;
}  // namespace

Bits FloydSteinberg(const Shares& shares)
{
    // A copy, because each pixel's rounding error is added to neighbours not yet visited; values
    // may thus leave 0..1.
    std::vector<float> values(shares.begin(), shares.end());
    Bits bits(values.size());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = size_t(y * kW + x);
            const uint8_t unlit = values[i] >= 0.5f;
            bits[i] = unlit;
            // For example, 0.6 becomes unlit with error -0.4, so the right neighbour loses 0.175.
            // Shares that would fall outside the picture are dropped.
            const float error = values[i] - unlit;
            if (x + 1 < kW)
                values[i + 1] += error * 7 / 16;
            if (y + 1 < kH) {
                if (x > 0)
                    values[i + kW - 1] += error * 3 / 16;
                values[i + kW] += error * 5 / 16;
                if (x + 1 < kW)
                    values[i + kW + 1] += error * 1 / 16;
            }
        }
    return bits;
}

Bits OrderedBayer8(const Shares& shares)
{
    // The 8 x 8 index matrix, built from the 2 x 2 one.
    std::array<int, 64> matrix{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int value = 0;
            // The finest 2 x 2 step is the most significant.
            for (int bit = 0; bit < 3; ++bit) {
                const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
                // At x = 1, y = 0 the lowest bits give 2 and the other two steps 0, so the index
                // is 32.
                value = value * 4 + ((xb ^ yb) << 1 | yb);
            }
            matrix[size_t(y * 8 + x)] = value;
        }
    Bits bits(shares.size());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The half step keeps thresholds strictly between 0 and 1: share 0 stays all dark,
            // share 1 all unlit.
            const float threshold = (matrix[size_t((y % 8) * 8 + x % 8)] + 0.5f) / 64;
            bits[size_t(y * kW + x)] = shares[size_t(y * kW + x)] > threshold;
        }
    return bits;
}

std::vector<Bits> FfmpegOneBit(const std::vector<Shares>& pictures, const std::string& options,
                               const std::string& folder)
{
    // The shares as grey codes, so that ffmpeg's dither aims at the same
    // share of unlit pixels as the others.
    std::vector<uint8_t> grey;
    for (const auto& picture : pictures)
        for (float v : picture)
            grey.push_back(static_cast<uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L)));
    WriteFile(folder + "/shares.gray", grey);
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt gray -s 112x64 -i " + folder +
                                "/shares.gray " + options + " -f rawvideo -pix_fmt monob " + folder + "/out.monob";
    std::vector<Bits> results;
    if (!RunPipeline(command))
        return results;
    const std::vector<uint8_t> packed = ReadFile(folder + "/out.monob");
    // Rows of 112 pixels fill 14 whole bytes, so bits run on without row padding.
    const size_t frameBytes = kW * kH / 8;
    for (size_t f = 0; (f + 1) * frameBytes <= packed.size(); ++f) {
        Bits bits(kW * kH);
        for (size_t i = 0; i < bits.size(); ++i)
            bits[i] = (packed[f * frameBytes + i / 8] >> (7 - i % 8)) & 1;  // monob: 1 is white
        results.push_back(bits);
    }
    return results;
}

}  // namespace bench
