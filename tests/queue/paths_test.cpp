// The output-name rule and the existence test of the queue commands.
#include "queue/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the two path helpers without a dialog. DeriveOutputPath runs through a table of inputs
// and expected outputs, compared as text, whose paths the test does not create. SomethingExistsAt
// is tried on real entries in a temporary directory.
struct NameCase {
    const char* input;
    const char* output;
};

class OutputName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputName, ReplacesTheFileNamesExtensionWithRvf)
{
    // Both sides are decoded as UTF-8, so the accented name is compared by characters and not by
    // bytes.
    EXPECT_EQ(DeriveOutputPath(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().output));
}

// Only the last extension goes, so clip.part2.mpg keeps .part2. A trailing dot counts as an empty
// extension and is not doubled. An input already ending in .rvf yields its own path.
INSTANTIATE_TEST_SUITE_P(Paths, OutputName,
                         ::testing::Values(NameCase{"/v/clip.avi", "/v/clip.rvf"},
                                           NameCase{"/v/clip.part2.mpg", "/v/clip.part2.rvf"},
                                           NameCase{"/v/clip", "/v/clip.rvf"},
                                           // A dot in a folder's name is no extension.
                                           NameCase{"/home/u/my.films/clip", "/home/u/my.films/clip.rvf"},
                                           // Nor is the dot of a hidden file.
                                           NameCase{"/v/.clip", "/v/.clip.rvf"},
                                           NameCase{"/v/.clip.avi", "/v/.clip.rvf"},
                                           NameCase{".clip", ".clip.rvf"},
                                           NameCase{"clip.avi", "clip.rvf"},
                                           NameCase{"/v/clip.", "/v/clip.rvf"},
                                           NameCase{"/v/clip.rvf", "/v/clip.rvf"},
                                           NameCase{"/v/Été à Zürich.mkv", "/v/Été à Zürich.rvf"}));

TEST(SomethingExistsAt, FilesFoldersAndLinksCountEvenBrokenOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("a.rvf");
    // The temporary QFile creates the file and closes it at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    const QString folder = dir.filePath("folder.rvf");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString brokenLink = dir.filePath("broken.rvf");
    // The target does not exist. QFile::exists follows links and would report false here, so the
    // helper has to look at the link itself.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), brokenLink));

    EXPECT_TRUE(SomethingExistsAt(file));
    EXPECT_TRUE(SomethingExistsAt(folder));
    EXPECT_TRUE(SomethingExistsAt(brokenLink));
    EXPECT_FALSE(SomethingExistsAt(dir.filePath("missing.rvf")));
    // A missing parent folder simply means that nothing is there, as does a null path below.
    EXPECT_FALSE(SomethingExistsAt(dir.filePath("missing/a.rvf")));
    EXPECT_FALSE(SomethingExistsAt(QString()));
}

}  // namespace
