// How the process's memory allocator is set up for conversions.
#pragma once

namespace platform {

// Call first in main, before any thread starts. The C library gives each
// thread that meets another in the allocator an arena of its own, and the
// picture buffers a decoder's frame threads allocate and free then stay
// resident in several of them: a 1080p H.264 conversion peaked 10 MB
// higher, and from run to run between 95 and 107 MB. Two arenas keep it at
// about 90 MB, in the same time.
void KeepMallocArenasFew();

}  // namespace platform
