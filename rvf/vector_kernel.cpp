/*
 * Asks the CPU at run time whether AVX2 is there and falls back to the plain kernel.
 */
#include "rvf/vector_kernel.h"

namespace rvf {

bool VectorKernelRuns(VectorKernel kernel)
{
    if (kernel == VectorKernel::Plain)
        return true;
#if defined(__x86_64__) || defined(__i386__)
    // Queried once and kept for later calls.
    static const bool haveAvx2 = __builtin_cpu_supports("avx2");
    return haveAvx2;
#else
    return false;
#endif
}

VectorKernel BestVectorKernel()
{
    return VectorKernelRuns(VectorKernel::Avx2) ? VectorKernel::Avx2 : VectorKernel::Plain;
}

}  // namespace rvf
