#pragma once

namespace platform {
// Registers the real classes (the filter graph, the RvfMux filter, the LAME
// encoder filter) with the class registry. Called once, by the first
// successful CoInitialize.
void RegisterMediaClasses();
}  // namespace platform
