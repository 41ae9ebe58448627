// Holding a graph at a known point of its media, so that a test that acts
// in the middle of a run (pause, cancel, close, an interrupt, a change on
// disk) acts on a run that is under way, in a fast build as in a slow one.
//
// While a graph plays, none of its streams passes the hold's moment until
// the test releases it; a graph told to pause, stop or shut down is let go
// at once, so the pause settles and a cancel or close end the run as they
// would without the hold. The hold lives in a tracer of the media
// framework (tests/support/hold_tracer.cpp): no program code knows of it.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

namespace movlark_test {

// A hold on the graphs of this test program, released when it goes. Made
// before the graph it is to hold is built: the first one sets up the
// tracer, which the framework allows only while no graph streams. One at a
// time in a program.
class GraphHold {
public:
    explicit GraphHold(std::chrono::milliseconds at);
    ~GraphHold();
    GraphHold(const GraphHold&) = delete;
    GraphHold& operator=(const GraphHold&) = delete;

    // True while a stream waits at the hold.
    bool Holding() const;
    // Waits for a stream to reach the hold; false when none did in time.
    bool WaitUntilHolding(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Lets every stream go on, for good.
    void Release();
    // While set, held streams stay held whatever their graph is told (to
    // pause, stop or go down) until Release: a streaming thread that does
    // not come back, as one stuck in a stream that never gets going.
    void KeepHeldThroughStop(bool keep);
};

// A hold on the graphs of a program the test starts: the program gets it
// through its environment, and says through a file in `folder` (made
// here, outside anything the test lists) that a stream waits at it.
class ProgramGraphHold {
public:
    // throughStop: as GraphHold::KeepHeldThroughStop, from the start.
    ProgramGraphHold(std::chrono::milliseconds at, std::string folder, bool throughStop = false);

    // The NAME=VALUE entries that give a program these holds; each holds
    // and is released on its own.
    static std::vector<std::string> Environment(std::initializer_list<const ProgramGraphHold*> holds);

    // True once a stream of the program has waited at the hold.
    bool Reached() const;
    bool WaitUntilReached(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    void Release() const;

private:
    std::chrono::milliseconds m_at;
    std::string m_folder;
    bool m_throughStop;
};

}  // namespace movlark_test
