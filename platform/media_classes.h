// What the media layer offers, in one list: the classes CoInitialize makes
// known (the filter graph, the RvfMux filter, the LAME encoder filter) and
// our GStreamer plugin, which the framework is told of for this process
// only.
#pragma once

namespace platform {
// Called once, by the first successful CoInitialize.
void RegisterMediaClasses();
}  // namespace platform
