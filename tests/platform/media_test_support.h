// What the media layer's tests share: small clips made on the spot with
// ffmpeg, a scratch folder, the program's graph recipe written out by hand,
// and waiting for the end of a run.
#pragma once

#include "platform/com.h"
#include "platform/dshow.h"

#include <chrono>
#include <string>
#include <vector>

namespace media_test {

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Names of the files in the folder, sorted.
    std::vector<std::string> List() const;

private:
    std::string m_path;
};

// Seconds in a clip unless it says otherwise, and its picture rate.
constexpr double kClipSeconds = 1.0;
constexpr int kClipFramesPerSecond = 25;

struct ClipKind {
    const char* name;  // also the file name, with its extension
    bool pictures;
    bool sound;
    std::vector<std::string> ffmpegArgs;  // output options, before the file name
    double seconds = kClipSeconds;
    const char* size = "176x144";
};

// The clip made of `kind`: a test picture (of its size, at 25 frames per
// second) and/or a tone, made once per test program.
std::string Clip(const ClipKind& kind);
// The common AVI clip (MPEG-4 pictures, MP3 sound).
std::string AviClip();

// Runs a program (no shell) and returns its exit status.
int RunProgram(const std::vector<std::string>& argv);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// The graph of one conversion, built as the program builds it.
struct Conversion {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    ComPtr<IMediaSeeking> seeking;
    HRESULT created = E_FAIL;
    HRESULT sourceAdded = E_FAIL;
    HRESULT rateSet = E_FAIL;
    HRESULT encoderAdded = E_FAIL;
    HRESULT rendered = E_FAIL;
};
// Builds the graph up to and including Render: source, RvfMux with the
// output name and rate, the LAME filter when it can be made, first pin
// rendered. Stops at the first step that fails (its result is kept).
Conversion BuildConversion(const std::string& input, const std::string& output, double frameRate = 69.001);

struct GraphEnd {
    long code = 0;  // 0: nothing came in time
    HRESULT result = S_OK;
    std::string message;
};
// Takes events until EC_COMPLETE or EC_ERRORABORT, or the time is up.
GraphEnd WaitForEnd(IMediaEvent* events, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace media_test
