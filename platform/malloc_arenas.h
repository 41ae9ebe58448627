// How the process's memory allocator is set up for conversions.
#pragma once

namespace platform {

// Call in main before the conversions start. The C library gives each
// thread that meets another in the allocator an arena of its own, and the
// picture buffers a decoder's frame threads allocate and free then stay
// resident in several of them: a 1080p H.264 conversion peaked 10 MB
// higher, and from run to run between 95 and 110 MB. Two arenas for each
// conversion that runs at once keep it at about 90 MB in the same time;
// two for eight conversions at once made them a fifth slower.
void KeepMallocArenasFew(int conversionsAtOnce = 1);

}  // namespace platform
