#include "platform/malloc_arenas.h"

#include <algorithm>
#include <cstdlib>  // says whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void KeepMallocArenasFew(int conversionsAtOnce)
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2 * std::max(conversionsAtOnce, 1));
#else
    (void)conversionsAtOnce;
#endif
}

}  // namespace platform
