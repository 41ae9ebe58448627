// The rvfinfo tool as a user runs it: its verdicts, exit statuses, errors
// and exports.
#include "media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {


// The two output streams are kept apart so that a test can tell a report from an error message.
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

// An empty part is found in every text, so an empty string in the tables below means "not
// checked", not "must be empty".
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest builds a new fixture for each test, so every test gets its own folder and its own
// four files and may add to them freely.
class RvfinfoTool : public testing::Test {
protected:
    // If the good clip can't be written, the fatal failure here keeps the test body from running
    // on files that don't exist.
    void SetUp() override
    {
        rvftest::ClipRecipe clip;
        clip.mp3.seconds = 0.9;  // shorter than the second of pictures
        ASSERT_TRUE(rvftest::WriteClip(m_good, clip));
        const std::string bytes = movlark_test::ReadFile(m_good);
        // The cut leaves a next_block that points beyond the end of the file, which the tool must
        // report as a broken file with status 1.
        movlark_test::WriteFile(m_truncated, bytes.substr(0, bytes.size() - 1000));
        // Four stray bytes after the last block must give a warning only, with status 0.
        movlark_test::WriteFile(m_trailing, bytes + "tail");
        // Long enough that the tool has to refuse it for what it holds and not for being too
        // short.
        movlark_test::WriteFile(m_text, std::string(20, ' ') + "not a video at all, just words that fill more than a header would" +
                                         std::string(400, '.'));
    }

    // Must stay the first member: members are initialised in the order they are declared, and the
    // paths below are made from this folder.
    rvftest::ScratchDir m_folder;
    std::string m_good = m_folder.File("good.rvf");
    std::string m_truncated = m_folder.File("truncated.rvf");
    std::string m_text = m_folder.File("notes.rvf");
    std::string m_trailing = m_folder.File("trailing.rvf");
};

// Status 0 means that every file plays, 1 that one is broken, and 2 that a file couldn't be read
// or the command line was wrong. The highest wins: good, text and truncated together give 2, and
// the truncated file after the unreadable one is still judged.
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
        // Bytes after the last whole block go unread: the file plays.
        {{m_trailing}, 0, "plays on the device, 1 warning:\n    block ", ""},
        {{m_folder.File("missing.rvf")}, 2, "", "missing.rvf\": No such file or directory\n"},
        {{m_folder.Path()}, 2, "", "Is a directory"},
        {{m_text}, 2, "", "not a Rockbox video file"},
        {{m_good, m_text, m_truncated}, 2, "BROKEN", "not a Rockbox video file"},
        {{}, 2, "", "rvfinfo: no file to check\nTry 'rvfinfo --help' for more information.\n"},
        {{"--bogus", m_good}, 2, "", "rvfinfo: unknown option '--bogus'\nTry 'rvfinfo --help'"},
        {{"-qx", m_good}, 2, "", "unknown option '-x'"},
        {{"--quiet=yes", m_good}, 2, "", "option '--quiet' takes no value"},
        {{m_good, "--mp3"}, 2, "", "option '--mp3' needs a value"},
        {{"--help"}, 0, "Usage: rvfinfo [OPTION]... FILE...\n", ""},
        {{"-qh", m_good}, 0, "Usage: rvfinfo", ""},
        {{"--version"}, 0, "rvfinfo ", ""},
        // After "--" a name that looks like an option is a file.
        {{"--", "--quiet"}, 2, "", "\"--quiet\": No such file or directory"},
    };
    for (const Case& c : cases) {
        const Outcome o = Rvfinfo(c.args);
        // The bare call has no first argument, and front() on an empty vector is undefined, so it
        // gets a label of its own.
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
    // The quiet report drops the header table; that the verdict stays is checked in the test
    // above.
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
    // Numbers start at 0, so the last of 25 frames is 24 and a file numbered 25 would be one too
    // many.
    EXPECT_FALSE(Has(listing, "good-000025.pgm"));
    const std::string picture = movlark_test::ReadFile(frames + "/good-000003.pgm");
    EXPECT_EQ(picture.substr(0, 14), "P5\n112 64\n255\n");
    // The PGM header is 3 + 7 + 4 = 14 bytes, and a byte for each pixel follows: 14 + 7168 = 7182.
    EXPECT_EQ(picture.size(), 14u + 112 * 64);

    std::ifstream in(mp3, std::ios::binary);
    // The extra brackets round the first iterator keep the line from being read as the declaration
    // of a function.
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The tone asked for is 0.9 s, about 39690 samples at 44100 Hz. Reaching a full second shows
    // that the export includes the padding added to cover the pictures.
    EXPECT_GE(rvftest::DecodeSamples(stream, m_folder.Path()), 44100L);

    // A folder that is not there yet is made, parents and all.
    const std::string deeper = m_folder.File("new/frames");
    const Outcome made = Rvfinfo({"-q", "--frames=" + deeper, m_good});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(movlark_test::ReadFile(deeper + "/good-000003.pgm"), picture);

    // A plain file where a parent folder is needed makes the export fail even for root, whom
    // folder permissions would not stop.
    movlark_test::WriteFile(m_folder.File("a file"), "not a folder");
    const Outcome unwritable = Rvfinfo({"--frames", m_folder.File("a file/frames"), m_good});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_TRUE(Has(unwritable.err, "could not write the frames")) << unwritable.err;
    EXPECT_TRUE(Has(unwritable.err, "Not a directory")) << unwritable.err;
}

// For scripts: one object per file and line, each a whole JSON text, with
// what the text report says.
TEST_F(RvfinfoTool, JsonGivesOneObjectPerFileAndLine)
{
    // Quotes, a backslash, control characters and a byte that is no UTF-8.
    const std::string odd = m_folder.File("say \"hi\"\\\tthen\nstop\xff" ".rvf");
    // The copy has the trailing bytes, so its JSON line must carry both the escaped name and a
    // warning.
    movlark_test::WriteFile(odd, movlark_test::ReadFile(m_trailing));
    const Outcome o = Rvfinfo({"--json", m_good, m_truncated, odd, m_folder.File("missing.rvf")});
    // The missing file sets the status, yet it still gets a JSON object of its own, on standard
    // output like the others.
    EXPECT_EQ(o.status, 2);
    std::vector<std::string> lines;
    for (size_t at = 0; at < o.out.size();) {
        const size_t end = o.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line is not ended";
        lines.push_back(o.out.substr(at, end - at));
        at = end + 1;
    }
    // The odd name contains a newline. Printed unescaped, it would split its object and give more
    // than four lines.
    ASSERT_EQ(lines.size(), 4u) << o.out;
    // Checked by an independent JSON reader.
    for (const std::string& line : lines) {
        std::string checked;
        // The line is passed as an argument of its own, without a shell, so its quotes and
        // backslashes arrive unchanged.
        EXPECT_EQ(rvftest::RunProgram({"python3", "-c", "import json,sys; json.loads(sys.argv[1]); print('ok')", line},
                                      &checked),
                  0)
            << line;
    }
    // `line` is the place of the file in the call above: good, truncated, odd, missing.
    struct Case {
        size_t line;
        const char* part;
    } cases[] = {
        {0, "{\"file\":\""},
        {0, "\"video_frametime\":442368,"},
        {0, "\"frames_shown\":25,"},
        {0, "\"mp3\":{\"version\":\"MPEG-1\",\"sample_rate\":44100,\"channels\":2}"},
        {0, "\"playable\":true,\"problems\":[],\"warnings\":[]}"},
        {1, "\"playable\":false,\"problems\":[{\"block\":"},
        {1, "next_block points beyond the end of the file"},
        {2, "say \\\"hi\\\"\\\\\\tthen\\nstop\\ufffd.rvf\""},
        {2, "\"playable\":true,\"problems\":[],\"warnings\":[{\"block\":"},
        {3, "missing.rvf\",\"error\":\"\\\""},
        {3, "No such file or directory"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Has(lines[c.line], c.part)) << c.part << "\n" << lines[c.line];
}

}  // namespace
