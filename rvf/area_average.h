// Area averaging of a grey picture onto a coarser grid: each target pixel
// is the mean of the source it covers, a pixel covered in part weighed by
// its share. Two ways that give the same floats to the bit: a plain one for
// any CPU, and one in AVX2 instructions for the CPUs that have them.
#pragma once

#include "rvf/vector_kernel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rvf {

// One axis of the grid: which source pixels each target pixel takes in, and
// with what weights.
struct AreaAxis {
    struct Span {
        int first = 0;
        int count = 0;
        size_t weights = 0;  // index of the first weight
    };
    std::vector<Span> spans;
    std::vector<float> weights;
};

void BuildAreaAxis(int sourceLength, int targetLength, AreaAxis& axis);

struct GreyPlane {
    const uint8_t* pixels = nullptr;
    ptrdiff_t stride = 0;
    int width = 0;  // the rows' length; the rows are the row axis's to take
};

// Where the grid goes: row y, column x at pixels[y * stride + x].
struct FloatPlane {
    float* pixels = nullptr;
    ptrdiff_t stride = 0;
};

// Working memory kept from one picture to the next.
struct AreaScratch {
    std::vector<float> rows;
    std::vector<uint16_t> sums;
    std::vector<float> columns;
    std::vector<float> targets;
};

// Video range: 16 .. 235 stretched to 0 .. 255, and what lies beyond
// clamped.
void AreaAverage(const GreyPlane& source, const AreaAxis& rows, const AreaAxis& columns, bool videoRange,
                 const FloatPlane& target, AreaScratch& scratch);
// With the kernel given, which must run here.
void AreaAverage(VectorKernel kernel, const GreyPlane& source, const AreaAxis& rows, const AreaAxis& columns,
                 bool videoRange, const FloatPlane& target, AreaScratch& scratch);

}  // namespace rvf
