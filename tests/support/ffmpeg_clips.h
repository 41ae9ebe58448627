// Small clips made on the spot with ffmpeg: a test picture and/or a tone,
// in whatever container and codecs the options ask for.
#pragma once

#include <string>
#include <vector>

namespace movlark_test {

// Seconds in a clip unless it says otherwise, and its picture rate.
constexpr double kClipSeconds = 1.0;
constexpr int kClipFramesPerSecond = 25;

struct ClipKind {
    const char* name;  // for messages; a file name with its extension where one is kept
    bool pictures;
    bool sound;
    std::vector<std::string> ffmpegArgs;  // output options, before the file name
    double seconds = kClipSeconds;
    const char* size = "176x144";
    // Seconds into the clip where its sound starts; it ends with the pictures.
    double soundStart = 0;
};

// Writes a clip of `kind` to `path`: the test picture at 25 frames per
// second and a 440 Hz tone, as the kind asks. True when ffmpeg succeeded.
bool MakeClip(const std::string& path, const ClipKind& kind);

// `text` as a parameterised test's name: letters and digits, '_' for the rest.
std::string TestNameOf(std::string text);

}  // namespace movlark_test
