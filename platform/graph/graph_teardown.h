// Graphs that come down on a thread of their own. Stopping a graph and
// taking it down waits for its streaming threads, and a stream that never
// got going (or is stuck in an element) may keep them for seconds; the
// window's thread must not wait for that. A graph told so is stopped and
// taken down, its writer's unfinished file removed, after the window let
// go of it; the program waits for every such graph before it ends.
#pragma once

#include "platform/com/com.h"

#include <functional>

namespace platform {

inline constexpr IID IID_IGraphTeardown = {0x3E7D5B21, 0x9C4A, 0x4F18, {0xB6, 0x2E, 0x81, 0x0D, 0x5A, 0x93, 0xC7, 0x4F}};

// Offered by the filter graph.
struct IGraphTeardown : IUnknown {
    static constexpr const IID& iid = IID_IGraphTeardown;
    // From here the graph posts nothing more to its notify window, and when
    // its last reference goes it comes down on a thread of its own instead
    // of the releasing one.
    virtual HRESULT TearDownInBackground() = 0;

protected:
    ~IGraphTeardown() = default;
};

// Runs `teardown` on a thread of its own, counted until it returns.
void StartTeardown(std::function<void()> teardown);

// How many teardowns have not returned yet.
int TeardownsUnderWay();

// Returns once every teardown started so far has returned: before the
// program ends, so that no unfinished file outlives it.
void WaitForTeardowns();

}  // namespace platform
