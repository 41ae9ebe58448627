// Where the writer spools, and a file that cannot fit: the spools go to the
// temporary folder when it has room, so the output's disk needs room for
// the file alone, and a disk without even that is told at once.
#include "media.h"

#include "rvf/reader.h"
#include "rvf/writer.h"
#include "rvf/writer_space.h"
#include "tests/support/small_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using movlark_test::SmallDisk;
using rvftest::ScratchDir;

constexpr int64_t kSecond = 1'000'000'000;

TEST(SpoolSpace, IsReckonedFromTheSourcesLengthAndTheRate)
{
    // Three hours at the default rate, which the player's timer runs at
    // 69.0079 frames a second: the pictures alone are 668 MB.
    const rvf::SpaceNeed film = rvf::EstimateSpace(3 * 3600 * kSecond, 69.001, true, true);
    EXPECT_EQ(film.spoolsLeast, uint64_t(745'285) * 896);
    EXPECT_EQ(film.outputLeast, film.spoolsLeast + 896);
    // Beside them the sound, spooled and then cut, at 128 kbit/s: the most
    // the device's disk feeds beside pictures at this rate.
    EXPECT_NEAR(double(film.spools), 667.7e6 + 2 * 10800 * 16000 * 1.01, 1e6);

    // A slow rate is written as a multiple of itself: each picture counts
    // as often as it is shown.
    const rvf::SpaceNeed slow = rvf::EstimateSpace(10 * kSecond, 1.0, true, false);
    EXPECT_EQ(slow.spoolsLeast % 896, 0u);
    EXPECT_GE(slow.spoolsLeast, uint64_t(10) * 896);
    EXPECT_EQ(slow.spools, slow.spoolsLeast + 896);

    // Sound alone may come at any rate the format has.
    EXPECT_NEAR(double(rvf::EstimateSpace(100 * kSecond, 25, false, true).spools), 2 * 100 * 40000 * 1.01, 1000);
    EXPECT_EQ(rvf::EstimateSpace(0, 25, true, true).spools, 0u) << "no length: no estimate";
}

TEST(SpoolSpace, GoToTheTemporaryFolderWhenItHasRoom)
{
    const rvf::SpaceNeed need{/*spools=*/30'000'000, /*outputLeast=*/9'400'000, /*spoolsLeast=*/9'000'000};
    const rvf::FolderSpace unknown{};
    auto space = [](uint64_t free, uint64_t device) { return rvf::FolderSpace{true, free, device}; };
    struct Case {
        const char* name;
        rvf::SpaceNeed need;
        rvf::FolderSpace output;
        rvf::FolderSpace temporary;
        const char* folder;
        const char* noRoom;
    } cases[] = {
        {"room for the file on the player", need, space(10'000'000, 1), space(100'000'000, 2), "/tmp", ""},
        {"a small temporary folder", need, space(100'000'000, 1), space(20'000'000, 2), "/media/p", ""},
        {"neither has room", need, space(10'000'000, 1), space(20'000'000, 2), "/media/p",
         "There is no room for \"/media/p/clip.rvf\": it needs at least 18.4 MB, 10.0 MB free."},
        {"not even for the file", need, space(6'100'000, 1), space(100'000'000, 2), "/tmp",
         "There is no room for \"/media/p/clip.rvf\": it needs at least 9.4 MB, 6.1 MB free."},
        // On one disk both have to fit there.
        {"one disk with room", need, space(40'000'000, 1), space(40'000'000, 1), "/tmp", ""},
        {"one disk, too small", need, space(15'000'000, 1), space(15'000'000, 1), "/media/p",
         "There is no room for \"/media/p/clip.rvf\": it needs at least 18.4 MB, 15.0 MB free."},
        {"a temporary folder that says nothing", need, space(100'000'000, 1), unknown, "/media/p", ""},
        {"an output disk that says nothing", need, unknown, space(1'000, 2), "/media/p", ""},
        {"a source of no known length", rvf::SpaceNeed{}, space(0, 1), space(0, 2), "/media/p", ""},
        {"small sizes", rvf::SpaceNeed{300'000, 90'000, 89'000}, space(60'000, 1), space(1'000'000, 2), "/tmp",
         "There is no room for \"/media/p/clip.rvf\": it needs at least 90 kB, 60 kB free."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rvf::SpoolPlace place =
            rvf::PlaceSpools(c.need, "/media/p/clip.rvf", "/media/p", c.output, "/tmp", c.temporary);
        EXPECT_EQ(place.folder, c.folder);
        EXPECT_EQ(place.noRoom, c.noRoom);
    }
}

TEST(SpoolSpace, TheTemporaryFolderIsTmpdirWhenThatIsAFolder)
{
    ScratchDir folder;
    const char* saved = std::getenv("TMPDIR");
    const std::string keep = saved ? saved : "";
    struct Case {
        std::string tmpdir;
        std::string folder;
    } cases[] = {{folder.Path(), folder.Path()}, {"relative", "/tmp"}, {folder.File("missing"), "/tmp"}, {"", "/tmp"}};
    for (const Case& c : cases) {
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        EXPECT_EQ(rvf::TemporaryFolder(), c.folder) << c.tmpdir;
    }
    saved ? ::setenv("TMPDIR", keep.c_str(), 1) : ::unsetenv("TMPDIR");
}

// The folders this process's nameless files lie in, as the system shows
// them: "/folder/#inode (deleted)".
std::vector<std::string> ScratchFolders()
{
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.find("(deleted)") != std::string::npos)
            folders.push_back(fs::path(target).parent_path().string());
    }
    return folders;
}

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& path)
    {
        if (const char* saved = std::getenv("TMPDIR"))
            m_saved = saved;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolder() { m_saved.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", m_saved.c_str(), 1); }

private:
    std::string m_saved;
};

TEST(SpoolSpace, TheSpoolsLieInTheTemporaryFolderAndGoWithTheWriter)
{
    ScratchDir root;
    const std::string temporary = root.File("tmp");
    const std::string output = root.File("out");
    fs::create_directories(temporary);
    fs::create_directories(output);
    TemporaryFolder tmpdir(temporary);
    struct Case {
        const char* name;
        int64_t sourceNs;
        std::string folder;
    } cases[] = {{"a known length", 2 * kSecond, temporary}, {"no length known", 0, output}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            rvf::Writer writer;
            rvf::WriterOptions options;
            options.frameRate = 25;
            options.sourceDurationNs = c.sourceNs;
            ASSERT_TRUE(writer.Open(output + "/clip.rvf", options));
            const rvftest::NumberedPicture picture(1);
            ASSERT_TRUE(writer.AddFrame(picture.Image(), 0));
            const std::vector<std::string> folders = ScratchFolders();
            EXPECT_EQ(std::count(folders.begin(), folders.end(), c.folder), 2) << "one spool for each stream";
        }
        EXPECT_TRUE(ScratchFolders().empty());
        EXPECT_TRUE(fs::is_empty(temporary));
        EXPECT_TRUE(fs::is_empty(output)) << "an abandoned file leaves nothing";
    }
    rvftest::ClipRecipe clip;
    clip.sourceDurationNs = kSecond;
    ASSERT_TRUE(rvftest::WriteClip(output + "/clip.rvf", clip));
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(output + "/clip.rvf"));
    EXPECT_TRUE(reader.Problems().empty());
    EXPECT_TRUE(fs::is_empty(temporary));
}

// Four seconds of pictures at 25 frames a second and 128 kbit/s sound:
// about 155 kB of file, and as much again of spools.
rvftest::ClipRecipe FourSeconds()
{
    rvftest::ClipRecipe clip;
    clip.pictures = 100;
    clip.mp3.seconds = 4.0;
    clip.sourceDurationNs = 4 * kSecond;
    return clip;
}

rvf::Status OpenForFourSeconds(rvf::Writer& writer, const std::string& target)
{
    rvf::WriterOptions options;
    options.frameRate = 25;
    options.sourceDurationNs = 4 * kSecond;
    return writer.Open(target, options);
}

TEST(SpoolSpace, APlayersDiskNeedsRoomForTheFileAlone)
{
    ScratchDir root;
    const rvftest::ClipRecipe fourSeconds = FourSeconds();
    rvftest::EncodeMp3(fourSeconds.mp3);
    const std::string player = root.File("player");
    SmallDisk disk(player, "256k");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small disk here";
    const std::string temporary = root.File("tmp");
    fs::create_directories(temporary);
    TemporaryFolder tmpdir(temporary);

    // The spools beside the file would not fit.
    rvftest::ClipRecipe unknownLength = fourSeconds;
    unknownLength.sourceDurationNs = 0;
    const rvf::Status beside = rvftest::WriteClip(player + "/clip.rvf", unknownLength);
    EXPECT_FALSE(beside);
    EXPECT_NE(beside.message.find("the disk is full"), std::string::npos) << beside.message;
    EXPECT_TRUE(fs::is_empty(player));

    ASSERT_TRUE(rvftest::WriteClip(player + "/clip.rvf", fourSeconds));
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(player + "/clip.rvf"));
    EXPECT_TRUE(reader.Problems().empty());
    EXPECT_NEAR(reader.Summary().videoSeconds, 4.0, 0.1);
    EXPECT_TRUE(fs::is_empty(temporary));
}

// A file laid out unnamed, as one handed on through a stream is, lies with
// its spools until it is handed out: a temporary folder with room for the
// spools alone leaves them beside the output, where the file is whole.
TEST(SpoolSpace, AFileLaidOutUnnamedNeedsRoomBesideItsSpools)
{
    ScratchDir root;
    const rvftest::ClipRecipe fourSeconds = FourSeconds();
    rvftest::EncodeMp3(fourSeconds.mp3);
    const rvf::SpaceNeed need = rvf::EstimateSpace(fourSeconds.sourceDurationNs, 25, true, true);
    const std::string temporary = root.File("tmp");
    SmallDisk disk(temporary, std::to_string((need.spools + need.output / 2) / 1024) + "k");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small disk here";
    TemporaryFolder tmpdir(temporary);
    const std::string output = root.File("out");
    fs::create_directories(output);

    rvf::Writer writer;
    ASSERT_TRUE(writer.OpenUnnamed(output, "clip.rvf", rvftest::ClipOptions(fourSeconds)));
    const std::vector<std::string> folders = ScratchFolders();
    EXPECT_EQ(std::count(folders.begin(), folders.end(), output), 3) << "the file and a spool for each stream";
    ASSERT_TRUE(rvftest::FeedClip(writer, fourSeconds));
    std::vector<uint8_t> file;
    ASSERT_TRUE(writer.ReadOut([&](const uint8_t* data, size_t size) {
        file.insert(file.end(), data, data + size);
        return true;
    }));
    std::ofstream(output + "/clip.rvf", std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                std::streamsize(file.size()));
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(output + "/clip.rvf"));
    EXPECT_TRUE(reader.Problems().empty());
    EXPECT_NEAR(reader.Summary().videoSeconds, 4.0, 0.1);
    EXPECT_TRUE(fs::is_empty(temporary));
}

// A disk too small for four seconds: as the output's, the file is refused
// at once; as the temporary folder, the spools go beside the file.
TEST(SpoolSpace, ASmallDiskIsToldAtOnceOrLeftOutOfTheSpools)
{
    ScratchDir root;
    const std::string small = root.File("small");
    SmallDisk disk(small, "64k");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small disk here";
    {
        rvf::Writer writer;
        const rvf::Status opened = OpenForFourSeconds(writer, small + "/clip.rvf");
        EXPECT_FALSE(opened);
        EXPECT_EQ(opened.message,
                  "There is no room for \"" + small + "/clip.rvf\": it needs at least 90 kB, 66 kB free.");
        EXPECT_TRUE(fs::is_empty(small));
    }
    TemporaryFolder tmpdir(small);
    const std::string output = root.File("out");
    fs::create_directories(output);
    rvf::Writer writer;
    ASSERT_TRUE(OpenForFourSeconds(writer, output + "/clip.rvf"));
    const std::vector<std::string> folders = ScratchFolders();
    EXPECT_EQ(std::count(folders.begin(), folders.end(), output), 2);
}

}  // namespace
