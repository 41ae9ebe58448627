// Writes a Rockbox video file (.rvf) from grey pictures and MP3 frames.
//
// Threads: the picture calls (AddFrame, EndVideo) and the sound calls
// (AddMp3, EndAudio) come from two different streaming threads and may run
// at the same time as each other: the two sides share no state. Calls of one
// side must not overlap each other. Open, Finish and Abandon must not run at
// the same time as any other call; the caller orders them.
//
// Time: file frame k stands for the instant k / rate after the first
// picture and shows the latest picture at or before it, so pictures repeat
// or drop as the rates need. The sound starts at the first picture too:
// silence fills a late start, an early lead is dropped. Both then last as
// long as the longer one: the last picture stays, the sound is padded with
// silent frames of its own format.
//
// Memory stays the same whatever the length: pictures and sound go to
// nameless scratch files until Finish lays out the file, in the system's
// temporary folder when it has room for them (then the target's disk needs
// room for the file alone), beside the target otherwise. They vanish with
// the writer, or with the process however it ends.
//
// The file is built beside the target under a temporary name and renamed
// over the target by Finish only (or put there only if the name is free,
// as the options ask); Abandon, or destroying an unfinished
// writer, removes what was written and leaves the target untouched.
#pragma once

#include "rvf/orientation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rvf {

// Outcome of a writer call: ok, or a message a user can read.
struct Status {
    bool ok = true;
    std::string message;

    static Status Ok() { return {}; }
    static Status Error(std::string text) { return {false, std::move(text)}; }
    explicit operator bool() const { return ok; }
};

// An 8-bit grey picture: 0 is black, 255 white.
struct GreyImage {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;            // bytes from one row to the next
    double pixelAspect = 1.0;  // width of a pixel divided by its height
    // Video's own range: black at 16 and white at 235, as most decoders
    // give their luma; otherwise 0 is black and 255 white.
    bool videoRange = false;
    // How the picture is turned to be seen; width, height and pixelAspect
    // are those of the picture as stored.
    Orientation orientation = Orientation::Upright;
};

struct WriterOptions {
    double frameRate = 69.001;  // frames per second of the output
    bool hasVideo = true;
    bool hasAudio = true;
    // Whether Finish may put the file in place over one that is there. When
    // not, a file that appeared at the target while this one was written
    // stays, and Finish fails.
    bool replaceTarget = true;
    // How long the source says it lasts, 0 when it does not say: what the
    // spools' room is reckoned from. Open refuses a file that cannot fit.
    int64_t sourceDurationNs = 0;
    // The file the pictures and sound come from, for messages about what it
    // gave; empty when unknown.
    std::string sourceName;
};

class Writer {
public:
    // Whether a rate can be written: finite, positive and within what the
    // device can read in time (see kMaxFrameRate for the reckoning). A rate
    // below what the frame timer can keep is written as a whole multiple of
    // itself, each picture repeated.
    static bool AcceptsFrameRate(double framesPerSecond);
    static double MaxFrameRate();
    // Why a rate AcceptsFrameRate refuses cannot be written, with the rates
    // that can.
    static std::string DescribeRefusedRate(double framesPerSecond);

    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Whether a file can be made at `targetPath` at all: a message naming it
    // and the reason when not (a folder, a read-only disk, a name too long).
    // Open checks it too; this is for a caller that wants to know before it
    // sets anything else going.
    static Status CheckTarget(const std::string& targetPath);

    Status Open(const std::string& targetPath, const WriterOptions& options);
    // For a file that goes elsewhere once finished (a stream of bytes to a
    // sink of the caller's): built in a nameless scratch file in `folder`,
    // where the spools go too; `name` is what messages call the file.
    // Finish leaves it to ReadOut instead of putting it in place.
    Status OpenUnnamed(const std::string& folder, const std::string& name, const WriterOptions& options);
    // After Finish of an unnamed file: hands it out from its first byte, in
    // pieces; `sink` returns false to stop. The writer is free again after.
    Status ReadOut(const std::function<bool(const uint8_t*, size_t)>& sink);

    // One source picture, shown from `ptsNs` (nanoseconds of the source's
    // timeline) until the next one. The pixels are read before the call
    // returns. A picture whose time is not after the one before replaces it.
    Status AddFrame(const GreyImage& image, int64_t ptsNs);
    Status EndVideo();

    // One or more whole MP3 frames starting at `ptsNs`. Bytes that are no
    // layer III frame of the stream's format (tags, info frames) are left out.
    Status AddMp3(const uint8_t* data, size_t size, int64_t ptsNs);
    Status EndAudio();

    // After EndVideo and EndAudio (for the streams the options name): lays
    // out the file, fills the header and puts it in place at the target.
    Status Finish();
    // Gives up the file: removes the temporary file, keeps the target.
    void Abandon();

private:
    struct State;
    Status OpenSpools(std::unique_ptr<State> state, const std::string& folder, const std::string& name,
                      const WriterOptions& options);
    std::unique_ptr<State> m_state;
};

}  // namespace rvf
