// The rvfinfo tool as a user runs it: its verdicts, exit statuses, errors
// and exports.
#include "media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {


struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome Rvfinfo(std::vector<std::string> args)
{
    args.insert(args.begin(), RVFINFO_PATH);
    Outcome o;
    o.status = rvftest::RunProgram(args, &o.out, &o.err);
    return o;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RvfinfoTool : public testing::Test {
protected:
    void SetUp() override
    {
        rvftest::ClipRecipe clip;
        clip.mp3.seconds = 0.9;  // shorter than the second of pictures
        ASSERT_TRUE(rvftest::WriteClip(m_good, clip));
        const std::string bytes = movlark_test::ReadFile(m_good);
        movlark_test::WriteFile(m_truncated, bytes.substr(0, bytes.size() - 1000));
        movlark_test::WriteFile(m_text, std::string(20, ' ') + "not a video at all, just words that fill more than a header would" +
                                         std::string(400, '.'));
    }

    rvftest::ScratchDir m_folder;
    std::string m_good = m_folder.File("good.rvf");
    std::string m_truncated = m_folder.File("truncated.rvf");
    std::string m_text = m_folder.File("notes.rvf");
};

TEST_F(RvfinfoTool, ExitStatusTellsTheVerdict)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {{m_good}, 0, "plays on the device", ""},
        {{"-q", m_good}, 0, "plays on the device", ""},
        {{m_truncated}, 1, "BROKEN", ""},
        {{m_good, m_truncated}, 1, "block ", ""},
        {{m_folder.File("missing.rvf")}, 2, "", "does not exist"},
        {{m_text}, 2, "", "not a Rockbox video file"},
        {{m_good, m_text, m_truncated}, 2, "BROKEN", "not a Rockbox video file"},
        {{}, 2, "", "Usage: rvfinfo"},
        {{"--bogus", m_good}, 2, "", "unknown option"},
        {{"--mp3"}, 2, "", "missing value"},
        {{"--help"}, 0, "Usage: rvfinfo", ""},
    };
    for (const Case& c : cases) {
        const Outcome o = Rvfinfo(c.args);
        const std::string call = c.args.empty() ? "(no arguments)" : c.args.front();
        EXPECT_EQ(o.status, c.status) << call << "\n" << o.out << o.err;
        EXPECT_TRUE(Has(o.out, c.out)) << call << "\n" << o.out;
        EXPECT_TRUE(Has(o.err, c.err)) << call << "\n" << o.err;
    }
}

TEST_F(RvfinfoTool, PrintsTheHeaderAndASummary)
{
    const Outcome o = Rvfinfo({m_good});
    for (const char* part : {"video_frametime", "audio_format", "2  MP3, bits reversed", "25 frames shown of 25",
                             "25.000 frames/s", "MPEG-1 layer III, 44100 Hz, stereo", "file size"})
        EXPECT_TRUE(Has(o.out, part)) << part << "\n" << o.out;
    const Outcome quiet = Rvfinfo({"-q", m_good});
    EXPECT_FALSE(Has(quiet.out, "video_frametime"));
}

TEST_F(RvfinfoTool, ExportsFramesAndSound)
{
    const std::string frames = m_folder.File("frames");
    ASSERT_EQ(rvftest::RunProgram({"mkdir", frames}), 0);
    const std::string mp3 = m_folder.File("sound.mp3");
    const Outcome o = Rvfinfo({"--frames", frames, "--mp3", mp3, m_good});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string listing;
    rvftest::RunProgram({"ls", frames}, &listing);
    EXPECT_TRUE(Has(listing, "good-000000.pgm"));
    EXPECT_TRUE(Has(listing, "good-000024.pgm"));
    EXPECT_FALSE(Has(listing, "good-000025.pgm"));
    const std::string picture = movlark_test::ReadFile(frames + "/good-000003.pgm");
    EXPECT_EQ(picture.substr(0, 14), "P5\n112 64\n255\n");
    EXPECT_EQ(picture.size(), 14u + 112 * 64);

    std::ifstream in(mp3, std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(rvftest::DecodeSamples(stream, m_folder.Path()), 44100L);

    const Outcome unwritable = Rvfinfo({"--frames", m_folder.File("no/such/folder"), m_good});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_TRUE(Has(unwritable.err, "could not write the frames"));
}

}  // namespace
