// The recipe by which one job's filter graph is built and started. It needs
// no window: the main window and the command-line converter build exactly
// the same graph with it.
//
//   engine::FilterGraph graph;
//   if (FAILED(engine::CreateFilterGraph(graph, window, message))) ...
//   engine::JobStart start = engine::StartJobGraph(graph, job, separator);
//   if (!start.Running()) report(start.comment);   // graph already released
//   else wait for EC_COMPLETE or EC_ERRORABORT on graph.event
#pragma once

#include "engine/failure_codes.h"
#include "engine/input_lengths.h"
#include "platform/com/com.h"
#include "platform/com/dshow.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The four interfaces of one job's graph; all null when there is none.
struct FilterGraph {
    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> event;
    ComPtr<IMediaSeeking> seeking;

    bool Exists() const { return static_cast<bool>(builder); }
    void Release();
};

// What one job asks for. Paths are UTF-8; an empty frame-rate text means the
// default rate.
struct JobSettings {
    std::string inputPath;
    std::string outputPath;
    std::string frameRateText;
    // The window asks before it queues a job over an existing file, so its
    // jobs replace; the command line replaces only when told to, and then
    // also not a file that appears while the job runs.
    bool replaceOutput = true;
    // The MP3 encoder's constant bit rate in kbit/s; 0 for its own (the
    // window's). Sound copied as it is keeps its rate.
    int soundKbps = 0;
    // The part of the input to convert, in nanoseconds from its start: from
    // partStartNs, for partLengthNs (0 to the end). The window converts
    // whole files.
    int64_t partStartNs = 0;
    int64_t partLengthNs = 0;
    // The sound track to take (a number from 1, or a language code); empty
    // for the file's default.
    std::string soundTrack = {};
    // What of each picture is shown: "auto" (the black bars found in the
    // file cropped; the window's), "none", or a rectangle "W:H:X:Y" in the
    // pixels of the picture as stored.
    std::string crop = "auto";
};

struct JobStart {
    // None when the graph runs; otherwise why it does not, and the graph has
    // been released.
    FailureCode failure = FailureCode::None;
    // Every message recorded on the way, in order: the encoder's absence
    // ("LAME filter not found.\n"), then the failure's own message and its
    // reason after a space.
    std::string comment;
    // Why the failure happened in a user's words, when it is known: what
    // follows the fixed message.
    std::string reason;
    // The MP3 encoder could not be put into the graph; the job went on
    // without it.
    bool encoderMissing = false;
    // Length of the input (of its part, for a part) in frames, as the graph
    // reports it.
    int64_t durationFrames = 0;
    // What the input (its part, for a part) says it holds, as a whole and
    // stream by stream, for telling at the end what was lost.
    InputLengths lengths;
    // The rate sent to the writer.
    double frameRate = 0.0;
    // The part asked for starts at or after the input's end (then failure
    // is Run); the input's length in nanoseconds.
    bool partBeyondEnd = false;
    int64_t inputNs = 0;

    bool Running() const { return failure == FailureCode::None; }
};

// Makes an empty graph whose events post `message` to `window` (which may be
// null: then nobody is told and the caller polls the event interface). On
// failure nothing is held.
HRESULT CreateFilterGraph(FilterGraph& graph, OAHWND window, long message);

// On a graph just made by CreateFilterGraph: checks the paths, adds the
// source, the writer (with its output file and frame rate) and the MP3
// encoder when there is one, renders the source, takes out the ASF
// demultiplexer of an input ending in "asf", reads the duration and runs the
// graph. `localeSeparator` is the decimal separator the user's locale writes
// besides the full stop.
JobStart StartJobGraph(FilterGraph& graph, const JobSettings& job, std::string_view localeSeparator);

}  // namespace engine
