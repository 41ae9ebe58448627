// What the media layer's tests share: small clips made on the spot with
// ffmpeg, a scratch folder, the program's graph recipe written out by hand,
// and waiting for the end of a run.
#pragma once

#include "platform/com/com.h"
#include "platform/com/dshow.h"
#include "tests/support/ffmpeg_clips.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include <chrono>
#include <string>
#include <vector>

namespace media_test {

using movlark_test::ClipKind;
using movlark_test::kClipFramesPerSecond;
using movlark_test::kClipSeconds;
using movlark_test::ReadFile;
using movlark_test::RunProgram;
using movlark_test::ScratchDir;
using movlark_test::WriteFile;

// The clip made of `kind` (its name is the file name), made once per test
// program.
std::string Clip(const ClipKind& kind);
// The common AVI clip (MPEG-4 pictures, MP3 sound).
std::string AviClip();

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
// soundTrack, crop: as the writer's settings take them; empty for the file's
// default sound track.
Conversion BuildConversion(const std::string& input, const std::string& output, double frameRate = 69.001,
                           const std::string& soundTrack = "", const std::string& crop = "auto");

struct GraphEnd {
    long code = 0;  // 0: nothing came in time
    HRESULT result = S_OK;
    std::string message;
};
// A whole conversion through the program's graph: true when it rendered
// and ran to its end.
bool Convert(const std::string& input, const std::string& output, const std::string& soundTrack = "",
             const std::string& crop = "auto");

// The sound of an RVF file as a standard MP3 decoder (ffmpeg) plays it.
struct DecodedSound {
    int channels = 0;  // 0: no sound could be read
    int rate = 0;
    std::vector<std::vector<float>> samples;  // one list per channel
};
DecodedSound SoundOf(const std::string& rvfPath, const ScratchDir& scratch);
// Any file's sound as ffmpeg decodes it, in `channels` at `rate`.
DecodedSound DecodeSound(const std::string& path, int channels, int rate, const ScratchDir& scratch);
// The amplitude of a tone of `hz` in the middle half of `samples`.
double ToneAmplitude(const std::vector<float>& samples, int rate, double hz);

// Takes events until EC_COMPLETE or EC_ERRORABORT, or the time is up.
GraphEnd WaitForEnd(IMediaEvent* events, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace media_test
