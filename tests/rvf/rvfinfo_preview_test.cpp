// rvfinfo's pictures of a file: the preview video and the contact sheet,
// checked with ffprobe and ffmpeg, which know nothing of how they were made.
#include "media.h"

#include "rvf/lcd_model.h"
#include "rvf/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Rvfinfo(std::vector<std::string> args, std::string* err = nullptr)
{
    args.insert(args.begin(), RVFINFO_PATH);
    std::string out;
    return rvftest::RunProgram(args, &out, err);
}

// ffprobe's key=value lines of each stream, the container's under "format".
std::map<std::string, std::map<std::string, std::string>> Probe(const std::string& path)
{
    std::string text;
    rvftest::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                         "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate:format=duration", "-of",
                         "flat", path},
                        &text);
    // Lines like streams.stream.0.width=560 and format.duration="1.04".
    std::map<std::string, std::map<std::string, std::string>> found;
    std::map<std::string, std::string> typeOfStream;
    size_t start = 0;
    std::vector<std::pair<std::string, std::string>> entries;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        entries.emplace_back(line.substr(0, equals), value);
    }
    for (const auto& [key, value] : entries)
        if (key.size() > 11 && key.ends_with(".codec_type"))
            typeOfStream[key.substr(0, key.size() - 11)] = value;
    for (const auto& [key, value] : entries) {
        const size_t dot = key.find_last_of('.');
        const std::string owner = key.substr(0, dot);
        found[typeOfStream.count(owner) ? typeOfStream[owner] : owner][key.substr(dot + 1)] = value;
    }
    return found;
}

// Picture `index` of a video, or a whole picture file, as RGB bytes.
std::string DecodeRgb(const std::string& path, int index = 0)
{
    std::string rgb;
    rvftest::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vf",
                         "select=eq(n\\," + std::to_string(index) + ")", "-fps_mode", "passthrough", "-frames:v", "1",
                         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                        &rgb);
    return rgb;
}

// The largest sample of the sound, and how many samples a channel has.
void DecodeSound(const std::string& path, int& peak, long& samples, int& rate)
{
    rate = std::atoi(Probe(path)["audio"]["sample_rate"].c_str());
    std::string pcm;
    rvftest::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"}, &pcm);
    samples = long(pcm.size() / 2);
    peak = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8))));
}

struct Rgb {
    int r, g, b;
};
Rgb PixelAt(const std::string& rgb, int width, int x, int y)
{
    const size_t i = (size_t(y) * width + x) * 3;
    return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
}
int Distance(Rgb a, const uint8_t b[3])
{
    return std::max({std::abs(a.r - b[0]), std::abs(a.g - b[1]), std::abs(a.b - b[2])});
}
int Brightness(Rgb c) { return c.r + c.g + c.b; }

// One LCD pixel's colour in a picture painted 5 screen pixels to an LCD
// pixel, 4 lit and one of the line between two: the middle of its dot.
Rgb DotAt(const std::string& rgb, int width, int lcdX, int lcdY, int left = 0, int top = 0)
{
    return PixelAt(rgb, width, left + lcdX * 5 + 2, top + lcdY * 5 + 2);
}

// The middle of the line right of that dot.
Rgb LineRightOf(const std::string& rgb, int width, int lcdX, int lcdY, int left = 0, int top = 0)
{
    return PixelAt(rgb, width, left + lcdX * 5 + 4, top + lcdY * 5 + 2);
}

// `env` settings for a GStreamer that finds only the system's plugins not
// named in `left out` (all of them left out when empty), linked into
// `folder`, with a registry of its own.
std::vector<std::string> PluginsWithout(const std::string& folder, const std::vector<std::string>& leftOut)
{
    std::filesystem::create_directory(folder);
    if (!leftOut.empty())
        for (const auto& entry : std::filesystem::directory_iterator(GST_PLUGINS_DIR)) {
            const std::string name = entry.path().filename().string();
            if (std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end())
                std::filesystem::create_symlink(entry.path(), folder + "/" + name);
        }
    return {"env", "GST_PLUGIN_SYSTEM_PATH_1_0=" + folder, "GST_PLUGIN_PATH_1_0=" + folder,
            "GST_REGISTRY_1_0=" + folder + "/registry.bin"};
}

bool ElementInstalled(const char* name) { return rvftest::RunProgram({"gst-inspect-1.0", "--exists", name}) == 0; }

class RvfinfoPictures : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rvftest::WriteClip(m_clip, rvftest::ClipRecipe{})); }

    rvftest::ScratchDir m_folder;
    // 25 frames at 25 a second, each showing its number in seven stripes of
    // 16 pixels, a dark stripe for a 1 bit, and a second of a tone.
    std::string m_clip = m_folder.File("clip.rvf");
    rvf::LcdPanel m_panel;
};

TEST_F(RvfinfoPictures, PreviewShowsTheFramesAsTheLcdDoesWithTheSound)
{
    // What the file holds, by the reader: its frames, and its sound decoded by mpg123.
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(m_clip));
    std::vector<uint8_t> mp3;
    ASSERT_TRUE(reader.ReadMp3(mp3));
    int soundPeak = 0;
    const long soundSamples = rvftest::DecodeSamples(mp3, m_folder.Path(), &soundPeak);
    ASSERT_GT(soundPeak, 1000);
    struct Case {
        const char* name;
        const char* videoCodec;
        const char* audioCodec;
        const char* encoder;  // skipped where GStreamer has none of its kind
    } cases[] = {
        {"preview.webm", "vp8", "opus", "vp8enc"},
        {"preview.mp4", "h264", "aac", "x264enc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!ElementInstalled(c.encoder)) {
            std::printf("no %s: %s not checked\n", c.encoder, c.name);
            continue;
        }
        const std::string out = m_folder.File(c.name);
        std::string err;
        ASSERT_EQ(Rvfinfo({"--preview", out, m_clip}, &err), 0) << err;
        auto streams = Probe(out);
        EXPECT_EQ(streams["video"]["codec_name"], c.videoCodec);
        // 112 x 64 pixels, each 4 x 4 with a line of one after it.
        EXPECT_EQ(streams["video"]["width"], "560");
        EXPECT_EQ(streams["video"]["height"], "320");
        EXPECT_EQ(streams["video"]["nb_read_frames"], std::to_string(reader.FrameCount()));
        EXPECT_EQ(streams["audio"]["codec_name"], c.audioCodec);
        const double seconds = std::atof(streams["format"]["duration"].c_str());
        const double fileSeconds = std::max(reader.Summary().videoSeconds, reader.Summary().audioSeconds);
        EXPECT_NEAR(seconds, fileSeconds, 0.1);
        int peak = 0, rate = 0;
        long samples = 0;
        DecodeSound(out, peak, samples, rate);
        // The same tone, as long and as loud (mixed to one channel).
        EXPECT_NEAR(double(samples) / rate, double(soundSamples) / 44100, 0.06);
        EXPECT_NEAR(peak, soundPeak, soundPeak / 5);

        // Frame 20 shows 0010100: stripes 2 and 4 dark since frame 16, the
        // last stripe, bit 0, switched every frame, the first never dark.
        const std::string rgb = DecodeRgb(out, 20);
        ASSERT_EQ(rgb.size(), 560u * 320 * 3);
        const Rgb never = DotAt(rgb, 560, 8, 30), held = DotAt(rgb, 560, 40, 30), flipping = DotAt(rgb, 560, 104, 30);
        const int tolerance = 14;  // of the lossy codecs
        EXPECT_LE(Distance(never, m_panel.unlitColour), tolerance);
        // Five frames dark are near the dark colour, but not yet there (the
        // colours mix in light, so the light left shows more than in codes).
        EXPECT_LE(Distance(held, m_panel.darkColour), 55);
        EXPECT_LT(Brightness(held), Brightness(flipping) - 60);
        // The slow panel shows a pixel switched every frame as a grey between the two.
        EXPECT_GT(Distance(flipping, m_panel.unlitColour), 20);
        EXPECT_GT(Distance(flipping, m_panel.darkColour), 20);
        // The unlit line between two dark pixels.
        EXPECT_GT(Brightness(LineRightOf(rgb, 560, 40, 30)), Brightness(held) + 100);
    }
}

TEST_F(RvfinfoPictures, PreviewShowsAStillRoundAfterRoundAsThePlayerLoopsIt)
{
    // One picture, every stripe dark: a file under a second, which the player loops.
    const std::string still = m_folder.File("still.rvf");
    {
        rvf::Writer writer;
        rvf::WriterOptions options;
        options.hasAudio = false;
        ASSERT_TRUE(writer.Open(still, options));
        ASSERT_TRUE(writer.AddFrame(rvftest::NumberedPicture(127).Image(), 0));
        ASSERT_TRUE(writer.EndVideo());
        ASSERT_TRUE(writer.Finish());
    }
    const std::string out = m_folder.File("still.webm");
    std::string err;
    ASSERT_EQ(Rvfinfo({"--preview", out, still}, &err), 0) << err;
    auto streams = Probe(out);
    const double seconds = std::atof(streams["format"]["duration"].c_str());
    EXPECT_GE(seconds, 3.0);
    EXPECT_LT(seconds, 3.1);
    EXPECT_EQ(streams.count("audio"), 0u);
    // Long enough for the slow panel to settle on the picture.
    const int last = std::atoi(streams["video"]["nb_read_frames"].c_str()) - 1;
    const std::string rgb = DecodeRgb(out, last);
    ASSERT_EQ(rgb.size(), 560u * 320 * 3);
    EXPECT_LE(Distance(DotAt(rgb, 560, 50, 30), m_panel.darkColour), 14);
}

TEST_F(RvfinfoPictures, SheetIsAPngOfFramesAtEvenIntervalsInTheLcdColours)
{
    rvftest::ClipRecipe two;
    two.pictures = 2;
    two.sound = false;
    const std::string shortClip = m_folder.File("short.rvf");
    ASSERT_TRUE(rvftest::WriteClip(shortClip, two));
    struct Case {
        std::string clip;
        int width, height;  // twelve frames in rows of three, or fewer
        int pictures;
    } cases[] = {
        {m_clip, 24 + 3 * (560 + 24), 24 + 4 * (320 + 10 + 21 + 24), 12},
        {shortClip, 24 + 2 * (560 + 24), 24 + 1 * (320 + 10 + 21 + 24), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const std::string out = m_folder.File("sheet.png");
        std::string err;
        ASSERT_EQ(Rvfinfo({"--sheet", out, c.clip}, &err), 0) << err;
        EXPECT_EQ(movlark_test::ReadFile(out).substr(0, 8), "\x89PNG\r\n\x1a\n");
        auto picture = Probe(out)["video"];
        ASSERT_EQ(picture["width"], std::to_string(c.width));
        ASSERT_EQ(picture["height"], std::to_string(c.height));
        const std::string rgb = DecodeRgb(out);
        ASSERT_EQ(rgb.size(), size_t(c.width) * c.height * 3);

        // The last picture is the last frame: 24 (0011000) or 1 (0000001).
        const int last = c.pictures - 1;
        const int left = 24 + (last % 3) * (560 + 24), top = 24 + (last / 3) * (320 + 10 + 21 + 24);
        EXPECT_EQ(Distance(DotAt(rgb, c.width, 8, 30, left, top), m_panel.unlitColour), 0);
        const int darkX = c.pictures == 12 ? 40 : 104;  // stripe 2, or stripe 6 of frame 1
        // A stripe dark for the last frame only has lost a fifth of its light
        // on the slow panel; one dark for longer is darker still.
        EXPECT_LT(Brightness(DotAt(rgb, c.width, darkX, 30, left, top)), Brightness(DotAt(rgb, c.width, 8, 30, left, top)) - 15);
        EXPECT_NE(Distance(LineRightOf(rgb, c.width, 8, 30, left, top), m_panel.unlitColour), 0);
        // Each picture has its time written under it in the light text colour.
        for (int n = 0; n < c.pictures; ++n) {
            const int x0 = 24 + (n % 3) * (560 + 24), y0 = 24 + (n / 3) * (320 + 10 + 21 + 24) + 320 + 10;
            int written = 0;
            for (int y = y0; y < y0 + 21; ++y)
                for (int x = x0; x < x0 + 560; ++x)
                    written += Brightness(PixelAt(rgb, c.width, x, y)) > 600;
            EXPECT_GT(written, 100) << "picture " << n;
        }
    }

    // Several files, several sheets.
    std::string err;
    ASSERT_EQ(Rvfinfo({"-q", "--sheet", m_folder.File("both.png"), m_clip, shortClip}, &err), 0) << err;
    EXPECT_TRUE(Has(m_folder.Listing(), "both-1.png both-2.png")) << m_folder.Listing();
}

TEST_F(RvfinfoPictures, RefusesWhatItCannotWriteAndLeavesNoFileBehind)
{
    rvftest::ClipRecipe soundOnly;
    soundOnly.pictures = 0;
    const std::string sound = m_folder.File("sound.rvf");
    ASSERT_TRUE(rvftest::WriteClip(sound, soundOnly));
    const std::string kept = m_folder.File("kept.webm");
    movlark_test::WriteFile(kept, "an older preview");
    // A file of this kind under a picture's name, which a sheet must not replace.
    const std::string named = m_folder.File("named.png");
    movlark_test::WriteFile(named, movlark_test::ReadFile(m_clip));
    const std::vector<std::string> none = PluginsWithout(m_folder.File("no-plugins"), {});
    const std::vector<std::string> noH264 =
        PluginsWithout(m_folder.File("no-h264"), {"libgstx264.so", "libgstopenh264.so"});
    struct Case {
        std::vector<std::string> args;
        const char* message;
        std::vector<std::string> plugins = {};
    } cases[] = {
        {{"--preview", m_folder.File("preview.avi"), m_clip}, "a preview is written as .webm or .mp4"},
        {{"--preview", m_folder.File("preview"), m_clip}, "a preview is written as .webm or .mp4"},
        {{"--sheet", m_folder.File("sheet.jpg"), m_clip}, "must end in .png"},
        {{"--preview", m_folder.File("no/such/folder.webm"), m_clip}, "the folder does not exist"},
        {{"--sheet", m_folder.File("sound.png"), sound}, "it has no pictures the player shows"},
        {{"--preview", kept, m_clip}, "the GStreamer element \"appsrc\" is not installed", none},
        {{"--preview", m_folder.File("preview.mp4"), m_clip},
         "no GStreamer element \"x264enc\" or \"openh264enc\" is installed (install gstreamer1.0-plugins-ugly or "
         "gstreamer1.0-plugins-bad)",
         noH264},
        {{"--sheet", named, named}, "is the file shown itself"},
    };
    const std::string before = m_folder.Listing();
    const std::string clipBytes = movlark_test::ReadFile(m_clip);
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), RVFINFO_PATH);
        args.insert(args.begin(), c.plugins.begin(), c.plugins.end());
        std::string out, err;
        EXPECT_EQ(rvftest::RunProgram(args, &out, &err), 2) << c.message;
        EXPECT_TRUE(Has(err, c.message)) << err;
        EXPECT_EQ(m_folder.Listing(), before);
    }
    EXPECT_EQ(movlark_test::ReadFile(kept), "an older preview");
    EXPECT_EQ(movlark_test::ReadFile(named), clipBytes);
}

}  // namespace
