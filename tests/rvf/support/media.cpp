/*
 * Makes the clips that the tests feed to the writer, and measures what comes back. Sound is
 * encoded by ffmpeg, cut into whole MP3 frames and cached by recipe; pictures are drawn in memory
 * as stripes that spell a number, which NumberShown later reads from a decoded frame. A clip goes
 * to the writer in a fixed order: open, pictures, end of video, sound, end of audio, finish. The
 * first step that fails ends the sequence, and its status goes back to the caller. DecodeSamples
 * measures an MP3 stream independently, through mpg123.
 */
#include "media.h"

#include "rvf/mp3.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace rvftest {

// Walks from header to header by each frame's length. The frames returned hold sound only: an info
// frame is stepped over but not kept.
std::vector<Mp3Frame> SplitMp3(const std::vector<uint8_t>& stream)
{
    std::vector<Mp3Frame> frames;
    size_t at = 0;
    while (at + 4 <= stream.size()) {
        const auto header = rvf::ParseMp3Header(stream.data() + at, stream.size() - at);
        if (!header) {
            // Not a header here, so the search goes on one byte later and finds the next frame
            // after a tag or stray bytes.
            ++at;
            continue;
        }
        const size_t length = static_cast<size_t>(header->FrameBytes());
        // A last frame that is cut short is dropped, so each frame returned is whole.
        if (at + length > stream.size())
            break;
        if (!rvf::IsInfoFrame(*header, stream.data() + at, length))
            frames.push_back({std::vector<uint8_t>(stream.begin() + long(at), stream.begin() + long(at + length))});
        at += length;
    }
    return frames;
}

// Returns an empty list when ffmpeg fails. That result isn't cached, so a later call tries again.
std::vector<Mp3Frame> EncodeMp3(const Mp3Recipe& recipe)
{
    static std::map<std::string, std::vector<Mp3Frame>> cache;
    char key[128];
    // Whatever changes the ffmpeg command must be part of this key, or two recipes would share one
    // sound.
    std::snprintf(key, sizeof key, "%d/%d/%d/%g/%d", recipe.sampleRate, recipe.channels, recipe.kbps, recipe.seconds, recipe.silent);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    ScratchDir folder;
    const std::string path = folder.File("sound.mp3");
    char source[128];
    if (recipe.silent)
        std::snprintf(source, sizeof source, "anullsrc=r=%d:cl=%s:d=%g", recipe.sampleRate,
                      recipe.channels == 1 ? "mono" : "stereo", recipe.seconds);
    else
        std::snprintf(source, sizeof source, "sine=f=440:r=%d:d=%g", recipe.sampleRate, recipe.seconds);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", source,
                                     "-ac", std::to_string(recipe.channels), "-c:a", "libmp3lame"};
    if (recipe.kbps > 0) {
        argv.insert(argv.end(), {"-b:a", std::to_string(recipe.kbps) + "k"});
    } else {
        argv.insert(argv.end(), {"-q:a", "2"});
    }
    // Leaves out the Xing frame and the ID3v2 tag, so that the file is sound frames from the
    // start.
    argv.insert(argv.end(), {"-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", path});
    if (RunProgram(argv) != 0)
        return {};
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return cache[key] = SplitMp3(bytes);
}

std::vector<Mp3Frame> Mp3Stretches(const std::vector<Mp3Stretch>& stretches)
{
    std::vector<Mp3Frame> stream;
    for (const Mp3Stretch& stretch : stretches) {
        Mp3Recipe recipe;
        recipe.kbps = stretch.kbps;
        recipe.silent = true;
        const std::vector<Mp3Frame> second = EncodeMp3(recipe);
        // Also guards the remainder below, which would divide by zero.
        if (second.empty())
            return {};
        // Rounded to whole frames: at 44100 Hz, 10 s is 382.8 frames and becomes 383. The encoded
        // sound is repeated from its start as often as needed.
        const auto count = static_cast<size_t>(std::llround(stretch.seconds / Mp3FrameSeconds(recipe)));
        for (size_t i = 0; i < count; ++i)
            stream.push_back(second[i % second.size()]);
    }
    return stream;
}

// A Layer III frame holds 1152 samples in MPEG-1, whose rates start at 32000 Hz, and 576 at the
// lower rates: 26.1 ms at 44100 Hz, 72 ms at 8000 Hz.
double Mp3FrameSeconds(const Mp3Recipe& recipe) { return (recipe.sampleRate >= 32000 ? 1152.0 : 576.0) / recipe.sampleRate; }

// Returns the samples per channel, or -1 if mpg123 fails. Its -m option mixes to one channel, so
// two bytes are one sample whatever the stream's channels.
long DecodeSamples(const std::vector<uint8_t>& stream, const std::string& folder, int* peak)
{
    const std::string path = folder + "/decode.mp3";
    {
        // The inner block closes the file, and so flushes it, before mpg123 reads it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    }
    std::string pcm;
    if (RunProgram({"mpg123", "-q", "-s", "-m", path}, &pcm) != 0)
        return -1;
    ::unlink(path.c_str());
    if (peak) {
        *peak = 0;
        for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
            int16_t sample;
            std::memcpy(&sample, pcm.data() + i, 2);
            *peak = std::max(*peak, std::abs(int(sample)));
        }
    }
    return static_cast<long>(pcm.size() / 2);
}

namespace {
// Seven stripes hold seven bits, the numbers 0 to 127, which is why callers number their pictures
// modulo 128.
constexpr int kStripes = 7;
}

NumberedPicture::NumberedPicture(int number, int width, int height)
    : m_pixels(size_t(width) * size_t(height)), m_width(width), m_height(height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At a width of 112 each stripe is 16 pixels: x = 40 gives 280 / 112 = stripe 2.
            const int stripe = x * kStripes / width;
            // The leftmost stripe is the highest bit. The number 20, 0010100, has stripes 2 and 4
            // black.
            const bool set = (number >> (kStripes - 1 - stripe)) & 1;
            m_pixels[size_t(y * width + x)] = set ? 0 : 255;
        }
}

// The image points into this object's pixels, so the picture must outlive every use of it.
rvf::GreyImage NumberedPicture::Image() const
{
    rvf::GreyImage image;
    image.pixels = m_pixels.data();
    image.width = m_width;
    image.height = m_height;
    image.stride = m_width;
    return image;
}

int NumberShown(const std::vector<uint8_t>& grey, int width, int height)
{
    int number = 0;
    for (int stripe = 0; stripe < kStripes; ++stripe) {
        // The middle of the stripe, away from the edges the reduction blurs.
        const int from = stripe * width / kStripes + 3;
        const int to = (stripe + 1) * width / kStripes - 3;
        int dark = 0;
        int all = 0;
        for (int y = 8; y < height - 8; ++y)
            for (int x = from; x < to; ++x, ++all)
                dark += grey[size_t(y * width + x)] == 0;
        // At 112 x 64 the middle of a stripe is 10 x 48 = 480 pixels. More than 432 black ones
        // make a 1 bit, 48 or fewer a 0, and anything between gives -1, a picture that can't be
        // read.
        if (dark * 10 > all * 9)
            number |= 1 << (kStripes - 1 - stripe);
        else if (dark * 10 > all)
            return -1;
    }
    return number;
}

rvf::WriterOptions ClipOptions(const ClipRecipe& recipe)
{
    rvf::WriterOptions options;
    options.frameRate = recipe.rate;
    options.hasVideo = recipe.pictures > 0;
    options.hasAudio = recipe.sound;
    options.sourceDurationNs = recipe.sourceDurationNs;
    return options;
}

rvf::Status WriteClip(const std::string& path, const ClipRecipe& recipe)
{
    rvf::Writer writer;
    const rvf::Status status = writer.Open(path, ClipOptions(recipe));
    return status ? FeedClip(writer, recipe) : status;
}

rvf::Status FeedClip(rvf::Writer& writer, const ClipRecipe& recipe)
{
    rvf::Status status;
    for (int i = 0; i < recipe.pictures; ++i) {
        const NumberedPicture picture(i % 128);
        // Each time is worked out from the index, not added up, so rounding doesn't build up: at
        // 60 a second, picture 1 is at 16666667 ns.
        status = writer.AddFrame(picture.Image(), recipe.pictureStartNs + std::llround(i * 1e9 / recipe.pictureRate));
        if (!status)
            return status;
    }
    if (recipe.pictures > 0 && !(status = writer.EndVideo()))
        return status;
    if (recipe.sound) {
        const std::vector<Mp3Frame> frames = EncodeMp3(recipe.mp3);
        if (frames.empty())
            return rvf::Status::Error("no MP3 from the encoder");
        const double frameSeconds = Mp3FrameSeconds(recipe.mp3);
        // The last call may carry fewer frames. framesPerCall must be at least 1, or the loop
        // would not advance.
        for (size_t i = 0; i < frames.size(); i += size_t(recipe.framesPerCall)) {
            std::vector<uint8_t> chunk;
            for (size_t j = i; j < std::min(frames.size(), i + size_t(recipe.framesPerCall)); ++j)
                chunk.insert(chunk.end(), frames[j].bytes.begin(), frames[j].bytes.end());
            // The time given is that of the chunk's first frame: at 44100 Hz, a chunk starting
            // with frame 10 is at 261.2 ms.
            status = writer.AddMp3(chunk.data(), chunk.size(),
                                   recipe.soundStartNs + std::llround(double(i) * frameSeconds * 1e9));
            if (!status)
                return status;
        }
        if (!(status = writer.EndAudio()))
            return status;
    }
    return writer.Finish();
}

rvf::Status WriteStretchedClip(const std::string& path, double rate, const std::vector<Mp3Frame>& frames)
{
    if (frames.empty())
        return rvf::Status::Error("no MP3 from the encoder");
    rvf::Writer writer;
    rvf::WriterOptions options;
    options.frameRate = rate;
    rvf::Status status = writer.Open(path, options);
    // The default recipe's frame length is assumed, as Mp3Stretches uses it; frames of another
    // sample rate would get wrong times.
    const double frameSeconds = Mp3FrameSeconds({});
    // One picture a second, rounded up to cover the sound: 383 frames at 44100 Hz last 10.005 s
    // and get 11 pictures.
    const auto seconds = static_cast<int>(std::ceil(double(frames.size()) * frameSeconds));
    for (int i = 0; status && i < seconds; ++i)
        status = writer.AddFrame(NumberedPicture(i % 128).Image(), i * 1'000'000'000LL);
    if (status)
        status = writer.EndVideo();
    for (size_t i = 0; status && i < frames.size(); ++i)
        status = writer.AddMp3(frames[i].bytes.data(), frames[i].bytes.size(), std::llround(double(i) * frameSeconds * 1e9));
    if (status)
        status = writer.EndAudio();
    return status ? writer.Finish() : status;
}

}  // namespace rvftest
