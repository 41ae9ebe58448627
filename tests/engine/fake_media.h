// Stand-ins for the filter graph, the RvfMux filter and the LAME filter,
// put in the class registry for the life of a FakeMedia. They exist to force
// the failures the real parts do not give on demand, and to post graph
// events at the moment a test chooses.
#pragma once

#include "platform/com/com.h"
#include "platform/com/dshow.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// Which step goes wrong. Everything works by default.
struct Faults {
    bool graphCreate = false;
    bool muxCreate = false;
    bool sourceAdd = false;
    bool muxNoSink = false;
    bool muxAdd = false;
    bool muxNoSettings = false;
    bool graphNoSeeking = false;
    bool setFrameRate = false;
    bool lameCreate = false;
    bool lameAdd = false;
    bool sourceNoPin = false;
    bool render = false;
    bool run = false;
    bool position = false;
};

struct Event {
    long code = 0;
    LONG_PTR param1 = 0;
    std::string message;  // handed out as param2 of EC_ERRORABORT
};

// Everything the fakes share and record. Guarded by `mutex` because tests
// may post events from another thread.
struct MediaState {
    std::mutex mutex;
    Faults faults;
    LONGLONG durationFrames = 300;
    LONGLONG positionFrames = 0;
    // Class ids of the filters that Render adds to the graph besides the two
    // it connects to.
    std::vector<CLSID> renderedFilters;
    // Inputs whose source cannot be rendered, as an incompatible file.
    std::vector<std::string> unrenderableInputs;

    std::vector<std::string> calls;  // "Run", "Stop", "AddSourceFilter", ...
    std::string sourceName;
    std::string sinkFileName;
    std::vector<double> frameRates;
    std::vector<bool> replaceOutput;
    std::vector<CLSID> removedFilters;
    int liveObjects = 0;
    int graphsCreated = 0;
    // How deep the stack was at the deepest and the shallowest creation of
    // a graph: frame addresses of the factory.
    uintptr_t deepestStack = UINTPTR_MAX;
    uintptr_t shallowestStack = 0;

    // The graph alive now, if any, and its notification target.
    void* currentGraph = nullptr;
    OAHWND window = nullptr;
    long message = 0;
    std::deque<Event> events;

    int Count(const std::string& call);
};

class FakeMedia {
public:
    FakeMedia();
    ~FakeMedia();

    MediaState& state() { return *m_state; }
    Faults& faults() { return m_state->faults; }

    // Queues an event on the live graph and notifies its window, as the
    // streaming thread of a real graph does. False when no graph is alive.
    bool Post(long code, LONG_PTR param1 = 0, std::string message = {});

    int LiveObjects();
    std::vector<std::string> Calls();

private:
    std::shared_ptr<MediaState> m_state;
    std::vector<std::unique_ptr<ClassRegistry::Override>> m_overrides;
};

}  // namespace fakes
