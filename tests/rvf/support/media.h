// Material for the tests of the RVF writer and reader: MP3 streams made by
// an independent encoder, pictures that carry their own number, scratch
// folders, and a driver that feeds a writer as the media layer does.
#pragma once

#include "rvf/writer.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rvftest {

using movlark_test::RunProgram;
using movlark_test::ScratchDir;

struct Mp3Recipe {
    int sampleRate = 44100;
    int channels = 2;
    int kbps = 128;       // 0: variable bit rate
    double seconds = 1.0;
    bool silent = false;  // a tone otherwise
};

// The MP3 frames of an encoded stream (no tags, no info frame), each whole.
struct Mp3Frame {
    std::vector<uint8_t> bytes;
};
std::vector<Mp3Frame> EncodeMp3(const Mp3Recipe& recipe);
std::vector<Mp3Frame> SplitMp3(const std::vector<uint8_t>& stream);
double Mp3FrameSeconds(const Mp3Recipe& recipe);

// A constant-rate stretch of a stream whose bit rate changes along the way,
// as sound copied from a source can.
struct Mp3Stretch {
    int kbps = 128;
    double seconds = 1.0;
};
// Silent 44.1 kHz stereo frames, stretch after stretch: a second of each
// rate from the encoder, repeated for as long as the stretch lasts.
std::vector<Mp3Frame> Mp3Stretches(const std::vector<Mp3Stretch>& stretches);

// Decodes MP3 bytes with mpg123 and returns the samples per channel, or -1.
// `peak` gets the largest absolute sample value.
long DecodeSamples(const std::vector<uint8_t>& stream, const std::string& folder, int* peak = nullptr);

// A picture that shows its number as seven stripes, black for a 1 bit,
// white for a 0, so a frame of the file tells which picture it came from.
class NumberedPicture {
public:
    NumberedPicture(int number, int width = 112, int height = 64);
    rvf::GreyImage Image() const;

private:
    std::vector<uint8_t> m_pixels;
    int m_width;
    int m_height;
};
// The number a frame of the file shows, or -1 when the stripes are unclear.
int NumberShown(const std::vector<uint8_t>& grey, int width, int height);

struct ClipRecipe {
    double rate = 25;              // the writer's rate
    int pictures = 25;             // source pictures, 0 for none
    double pictureRate = 25;       // of the source
    int64_t pictureStartNs = 0;
    bool sound = true;
    Mp3Recipe mp3;
    int64_t soundStartNs = 0;
    int framesPerCall = 3;         // MP3 frames handed over in one call
    int64_t sourceDurationNs = 0;  // what the source says it lasts; 0 says nothing
};

// Writes a clip to `path`; returns the writer's first failure or Finish's result.
rvf::Status WriteClip(const std::string& path, const ClipRecipe& recipe);
// The writer's options for `recipe`, and its pictures and sound handed to
// a writer opened with them, up to Finish.
rvf::WriterOptions ClipOptions(const ClipRecipe& recipe);
rvf::Status FeedClip(rvf::Writer& writer, const ClipRecipe& recipe);

// A writer's options for pictures alone at `rate`.
inline rvf::WriterOptions PicturesOnly(double rate)
{
    rvf::WriterOptions options;
    options.frameRate = rate;
    options.hasAudio = false;
    return options;
}

// Writes a clip of still pictures, one a second, beside `frames` (of the
// format Mp3Stretches makes) for as long as the sound lasts.
rvf::Status WriteStretchedClip(const std::string& path, double rate, const std::vector<Mp3Frame>& frames);

}  // namespace rvftest
