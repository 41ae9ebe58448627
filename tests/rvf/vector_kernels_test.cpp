// The writer's AVX2 kernels give the plain kernels' results to the bit, on
// the shapes where they take other paths: widths that are no multiple of a
// vector, rows longer than the stride's pixels, spans of whole rows and of
// few, video range. A file must not depend on the machine that made it.
#include "rvf/area_average.h"
#include "rvf/diffusion_row.h"
#include "rvf/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using rvf::VectorKernel;

bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(VectorKernels, AreaAveragesAlike)
{
    if (!rvf::VectorKernelRuns(VectorKernel::Avx2))
        GTEST_SKIP() << "no AVX2 on this CPU";
    struct Case {
        int width, height, padding;  // the source
        int targetWidth, targetHeight;
    };
    const Case cases[] = {
        {1280, 720, 0, 112, 63},    // 11 or 12 rows a target row, whole columns of 64
        {1921, 1081, 13, 112, 63},  // a row that ends in the middle of a vector
        {600, 400, 680, 112, 75},   // a crop: a stride far longer than the row
        {17, 9, 3, 112, 64},        // larger than the source: one or two rows each
        {16, 1000, 0, 5, 3},        // the narrowest the AVX2 kernel takes
        {15, 40, 1, 7, 9},          // narrower: the plain kernel for both
        {160, 120, 0, 85, 64},      // a quarter-size decode: two or three rows
        {333, 64 * 270, 0, 37, 64}, // more whole rows than 16 bits sum
        {720, 576, 0, 64, 33},      // a turned picture, reduced as stored
    };
    std::mt19937 random(17);
    for (const Case& c : cases) {
        const int stride = c.width + c.padding;
        std::vector<uint8_t> pixels(size_t(stride) * size_t(c.height));
        for (uint8_t& p : pixels)
            p = static_cast<uint8_t>(random());
        rvf::AreaAxis rows, columns;
        rvf::BuildAreaAxis(c.height, c.targetHeight, rows);
        rvf::BuildAreaAxis(c.width, c.targetWidth, columns);
        for (const bool videoRange : {false, true}) {
            std::vector<float> plain(size_t(c.targetWidth) * size_t(c.targetHeight), -1.0f);
            std::vector<float> avx2 = plain;
            rvf::AreaScratch scratch;
            const rvf::GreyPlane source{pixels.data(), stride, c.width};
            rvf::AreaAverage(VectorKernel::Plain, source, rows, columns, videoRange, {plain.data(), c.targetWidth},
                             scratch);
            rvf::AreaAverage(VectorKernel::Avx2, source, rows, columns, videoRange, {avx2.data(), c.targetWidth},
                             scratch);
            EXPECT_TRUE(SameBits(plain, avx2)) << c.width << "x" << c.height << " to " << c.targetWidth << "x"
                                               << c.targetHeight << (videoRange ? " video range" : "");
        }
    }
}

TEST(VectorKernels, DiffuseRowsAlike)
{
    if (!rvf::VectorKernelRuns(VectorKernel::Avx2))
        GTEST_SKIP() << "no AVX2 on this CPU";
    constexpr int kMost = rvf::kLcdWidth;
    std::mt19937 random(5);
    const auto below = [&](int32_t n) { return static_cast<int32_t>(random() % uint32_t(n)); };
    std::vector<float> greys(kMost);
    std::vector<uint16_t> table(rvf::kShareEntries);
    for (uint16_t& entry : table)
        entry = static_cast<uint16_t>(random());
    for (int width = 1; width <= kMost; ++width)
        for (const int step : {1, -1})
            for (const bool blending : {false, true}) {
                // Greys beyond the codes, which the index clamps, among them.
                for (float& grey : greys)
                    grey = float(below(300 * 16)) / 16.0f - 20.0f;
                greys[0] = std::numeric_limits<float>::quiet_NaN();
                std::vector<int32_t> shares[2] = {std::vector<int32_t>(kMost), std::vector<int32_t>(kMost)};
                rvf::SharesOfRow(VectorKernel::Plain, greys.data(), table.data(), width, shares[0].data());
                rvf::SharesOfRow(VectorKernel::Avx2, greys.data(), table.data(), width, shares[1].data());
                ASSERT_EQ(shares[0], shares[1]) << "width " << width;

                std::vector<int32_t> tips(kMost), current(kMost), carry(kMost);
                std::vector<uint8_t> before(kMost), band(kMost);
                for (int x = 0; x < kMost; ++x) {
                    tips[size_t(x)] = 28000 + below(9000);
                    current[size_t(x)] = below(40000) - 20000;
                    carry[size_t(x)] = below(160000) - 80000;
                    before[size_t(x)] = static_cast<uint8_t>(random());
                    band[size_t(x)] = static_cast<uint8_t>(random());
                }
                struct Result {
                    std::vector<int32_t> next, carry;
                    std::vector<uint8_t> band;
                } results[2];
                const VectorKernel kernels[2] = {VectorKernel::Plain, VectorKernel::Avx2};
                for (int k = 0; k < 2; ++k) {
                    Result& result = results[k];
                    result.next.assign(kMost, 0);
                    result.carry = carry;
                    result.band = band;
                    rvf::DiffusionRowArgs row;
                    row.shares = shares[0].data();
                    row.tips = tips.data();
                    row.before = before.data();
                    row.band = result.band.data();
                    row.bit = width % 8;
                    row.stickiness = width % 3 ? 6144 : 0;
                    row.width = width;
                    row.step = step;
                    row.current = current.data();
                    row.next = result.next.data();
                    row.carry = blending ? result.carry.data() : nullptr;
                    rvf::DiffuseRow(kernels[k], row);
                }
                const std::string what = "width " + std::to_string(width) + (step > 0 ? " rightwards" : " leftwards") +
                                         (blending ? " blending" : "");
                EXPECT_EQ(results[0].next, results[1].next) << what;
                EXPECT_EQ(results[0].carry, results[1].carry) << what;
                EXPECT_EQ(results[0].band, results[1].band) << what;
                // Nothing beyond the row is touched.
                EXPECT_TRUE(std::equal(band.begin() + width, band.end(), results[1].band.begin() + width)) << what;
            }
}

}  // namespace
