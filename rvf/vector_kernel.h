// Which instructions the wide passes of the writer run in: the plain ones
// of any CPU, or AVX2 where the CPU has it. Both give the same results to
// the bit, so that a file does not depend on the machine that made it.
#pragma once

namespace rvf {

enum class VectorKernel { Plain, Avx2 };

// Whether the kernel runs on this CPU.
bool VectorKernelRuns(VectorKernel kernel);

// The fastest that runs here.
VectorKernel BestVectorKernel();

}  // namespace rvf
