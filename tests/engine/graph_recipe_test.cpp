/*
 * Checks how a conversion graph is created and started, against fake media objects that record the
 * calls made on them and can be told to fail at chosen steps. Jobs go through Start, which creates
 * the graph and then starts the job on it; the returned JobStart, the graph's interfaces, the
 * fake's records and the files on disk are compared afterwards. Faults and records last for a
 * whole test, so loops over cases release the graph after each round and reset whatever the next
 * one compares. The frame rate parser is tested on its own, without a graph.
 */
#include "engine/frame_rate.h"
#include "engine/graph_recipe.h"
#include "fake_media.h"
#include "test_support.h"
#include "tests/support/small_disk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using engine::FailureCode;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

namespace {

// Pairs CoInitialize and CoUninitialize once around all tests of the program. The check is for 0
// or above, not for S_OK, because S_FALSE (1) also means success: COM was already initialised on
// this thread, and the call still needs its matching CoUninitialize.
class MediaLayer : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_GE(CoInitialize(nullptr), 0); }
    void TearDown() override { CoUninitialize(); }
};
// Initialising this at namespace scope registers the environment before main calls RUN_ALL_TESTS.
// GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const kMediaLayer = ::testing::AddGlobalTestEnvironment(new MediaLayer);

// A class id for a filter that must stay in the graph when the ASF one is taken out.
constexpr CLSID kOtherFilter = {0x0000AAAA, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// GoogleTest builds a new fixture for each test, so the directory, the fake's faults and records,
// and the graph never carry over from one test to another.
class RecipeTest : public ::testing::Test {
protected:
    // The output exists before the job starts, with known content, so a test can tell whether
    // starting or failing touched it.
    void SetUp() override
    {
        WriteFile(input, "source bytes");
        WriteFile(output, "earlier output");
    }

    // Creates the graph without a window and starts the job on it. The creation is checked with
    // EXPECT, so the start is still tried and its result returned if that check fails. The
    // separator is the decimal sign used to read the job's frame rate text. Tests that call this
    // repeatedly release the graph in between.
    engine::JobStart Start(const engine::JobSettings& job, std::string_view separator = ".")
    {
        EXPECT_EQ(engine::CreateFilterGraph(graph, nullptr, 0x8101), S_OK);
        return engine::StartJobGraph(graph, job, separator);
    }

    // Must stay above input and output: members are initialised in the order of declaration, and
    // both paths are built from dir.
    ScratchDir dir;
    std::string input = dir / "clip.avi";
    std::string output = dir / "clip.rvf";
    fakes::FakeMedia media;
    // Declared after media, so it is destroyed first, while the fake behind its interfaces still
    // exists.
    engine::FilterGraph graph;
};

// One way for a start to fail. The fault is a function rather than a single flag so that a case
// can set several faults together.
struct FailureCase {
    const char* name;
    std::function<void(fakes::Faults&)> fault;
    FailureCode code;
    const char* comment;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it, the struct would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is added here, not in RecipeTest, because the plain TEST_F tests share
// that fixture and have no parameter.
class RecipeFailure : public RecipeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RecipeFailure, RecordsItsMessageReleasesEverythingAndKeepsTheEarlierFile)
{
    // Has to come before Start, which both creates the graph and runs through the steps that may
    // fail.
    GetParam().fault(media.faults());
    engine::JobStart start = Start({input, output, ""});

    EXPECT_EQ(start.failure, GetParam().code);
    EXPECT_FALSE(start.Running());
    EXPECT_EQ(start.comment, GetParam().comment);
    EXPECT_FALSE(graph.builder || graph.control || graph.event || graph.seeking);
    // Counted while start and graph are still in scope, so the release must come from the failure
    // path itself and not from a destructor at the end of the test.
    EXPECT_EQ(media.LiveObjects(), 0) << "an interface was kept on the failure path";
    // With the Run fault the call itself is made and refused, so only the other cases can demand
    // that Run was never reached.
    if (GetParam().code != FailureCode::Run) {
        EXPECT_EQ(media.state().Count("Run"), 0);
    }
    EXPECT_EQ(ReadFile(output), "earlier output");
    EXPECT_EQ(ReadFile(input), "source bytes");
}

// Ends in a line break because the message of a later failure is appended to it. If the job runs,
// this text is the whole comment, line break included.
const char kLame[] = "LAME filter not found.\n";

// Several faults share one code and text: NoSettings, NoSeeking and RateRefused all end as
// MuxInterface, Render and NoPin both as Render. The case name is what tells them apart in a
// report. The last lambda turns it into the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryGraphStep, RecipeFailure,
    ::testing::Values(
        FailureCase{"MuxCreate", [](fakes::Faults& f) { f.muxCreate = true; }, FailureCode::MuxCreate,
                    "RvfMux filter failed to initialize."},
        FailureCase{"SourceAdd", [](fakes::Faults& f) { f.sourceAdd = true; }, FailureCode::SourceAdd,
                    "DirectShow source filter could not be added."},
        FailureCase{"SinkInterface", [](fakes::Faults& f) { f.muxNoSink = true; }, FailureCode::SinkInterface,
                    "ISinkFilter initialization failed."},
        FailureCase{"MuxAdd", [](fakes::Faults& f) { f.muxAdd = true; }, FailureCode::MuxAdd,
                    "RvfMux filter could not be added."},
        FailureCase{"NoSettings", [](fakes::Faults& f) { f.muxNoSettings = true; }, FailureCode::MuxInterface,
                    "RvfMux interface failed to initialize."},
        FailureCase{"NoSeeking", [](fakes::Faults& f) { f.graphNoSeeking = true; }, FailureCode::MuxInterface,
                    "RvfMux interface failed to initialize."},
        FailureCase{"RateRefused", [](fakes::Faults& f) { f.setFrameRate = true; }, FailureCode::MuxInterface,
                    "RvfMux interface failed to initialize."},
        FailureCase{"Render", [](fakes::Faults& f) { f.render = true; }, FailureCode::Render,
                    "Graph failed to render: incompatible file."},
        FailureCase{"NoPin", [](fakes::Faults& f) { f.sourceNoPin = true; }, FailureCode::Render,
                    "Graph failed to render: incompatible file."},
        FailureCase{"Run", [](fakes::Faults& f) { f.run = true; }, FailureCode::Run,
                    "Conversion could not be started."},
        FailureCase{"LameMissingThenRender",
                    [](fakes::Faults& f) {
                        // A missing encoder alone does not stop a job, so a second fault is needed
                        // to make it fail. The comment then has both messages, in the order the
                        // steps ran.
                        f.lameCreate = true;
                        f.render = true;
                    },
                    FailureCode::Render, "LAME filter not found.\nGraph failed to render: incompatible file."},
        FailureCase{"LameNotAddedThenRun",
                    [](fakes::Faults& f) {
                        // The encoder can be created here but not added, and the message is the
                        // same as when it cannot be created.
                        f.lameAdd = true;
                        f.run = true;
                    },
                    FailureCode::Run, "LAME filter not found.\nConversion could not be started."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecipeTest, BuildsAndRunsTheGraph)
{
    media.state().durationFrames = 70000;
    engine::JobStart start = Start({input, output, "25"});

    ASSERT_TRUE(start.Running()) << start.comment;
    EXPECT_EQ(start.comment, "");
    EXPECT_EQ(start.durationFrames, 70000);
    EXPECT_TRUE(graph.builder && graph.control && graph.event && graph.seeking);
    // The recorded name has two parts joined by a bar, and both must be the input path.
    EXPECT_EQ(media.state().sourceName, input + "|" + input);
    EXPECT_EQ(media.state().sinkFileName, output);
    // Comparing with a one-element vector also proves that the rate was set just once.
    EXPECT_EQ(media.state().frameRates, std::vector<double>{25.0});
    EXPECT_EQ(media.state().replaceOutput, std::vector<bool>{true}) << "the window's jobs replace";
    // The whole list is compared, so an extra, missing or reordered call fails the test. The
    // encoder is added before Render, and the time format is set between Render and Run.
    std::vector<std::string> expected = {"AddSourceFilter",       "AddFilter(mux)", "AddFilter(lame)", "Render",
                                         "SetTimeFormat(frames)", "Run"};
    EXPECT_EQ(media.Calls(), expected);
    EXPECT_EQ(ReadFile(output), "earlier output") << "the file at the output path is the writer's to replace";

    // A running graph keeps its objects alive, so the count can reach 0 only after this release.
    graph.Release();
    EXPECT_EQ(media.LiveObjects(), 0);
}

TEST_F(RecipeTest, GoesOnWithoutTheEncoder)
{
    for (bool createFails : {true, false}) {
        SCOPED_TRACE(createFails ? "cannot be created" : "cannot be added");
        // Both flags are assigned in each round, so the second round clears the fault of the
        // first: one round fails the creation, the other the adding.
        media.faults().lameCreate = createFails;
        media.faults().lameAdd = !createFails;
        engine::JobStart start = Start({input, output, ""});
        EXPECT_TRUE(start.Running());
        // A comment does not by itself mean failure; Running() tells whether the job started.
        EXPECT_EQ(start.comment, kLame);
        EXPECT_EQ(ReadFile(output), "earlier output");
        graph.Release();
    }
}

TEST_F(RecipeTest, TheCreatedGraphIsBoundToTheWindow)
{
    // Counts the notices and ignores what they carry. The count is read right after Post returns,
    // so the notice has to be delivered by then.
    struct Window : INotifyWindow {
        void PostGraphNotify(uint32_t, LONG_PTR) override { ++posts; }
        int posts = 0;
    } window;
    ASSERT_EQ(engine::CreateFilterGraph(graph, &window, 0x8101), S_OK);
    EXPECT_EQ(media.state().window, &window);
    EXPECT_EQ(media.state().message, 0x8101);
    EXPECT_TRUE(media.Post(EC_COMPLETE));
    EXPECT_EQ(window.posts, 1);
    graph.Release();

    // Set only after the first graph is released, so the zero count of live objects below speaks
    // for the failed creation alone. No Release follows it: a failed creation must leave the graph
    // empty by itself.
    media.faults().graphCreate = true;
    EXPECT_TRUE(FAILED(engine::CreateFilterGraph(graph, &window, 0x8101)));
    EXPECT_FALSE(graph.Exists());
    EXPECT_EQ(media.LiveObjects(), 0);
}

TEST_F(RecipeTest, PathChecksComeBeforeAnyFilter)
{
    std::filesystem::create_directory(dir / "sub");
    WriteFile(dir / "sub/other.avi", "x");
    // Two further names for the input. The symbolic link can be found by resolving the path, but
    // the hard link is an equal name for the same file, so only the file's identity gives it away.
    ASSERT_EQ(symlink(input.c_str(), (dir / "link.rvf").c_str()), 0);
    ASSERT_EQ(link(input.c_str(), (dir / "hard.rvf").c_str()), 0);
    // An ordinary open of a pipe waits until the other end is opened too, so a path check that
    // simply opened it would hang here.
    ASSERT_EQ(mkfifo((dir / "fifo.rvf").c_str(), 0644), 0);
    ASSERT_EQ(symlink((dir / "fifo.rvf").c_str(), (dir / "to-fifo.rvf").c_str()), 0);
    ASSERT_EQ(symlink(output.c_str(), (dir / "to-output.rvf").c_str()), 0);
    const std::string invalidDirectory =
        "Invalid directory.  All directories must already exist and include a '/'.";
    const std::string notAFile = "Output file is a device, pipe or socket, not a file.";
    const std::string notAdded = "DirectShow source filter could not be added.";
    const std::string notStarted = "Conversion could not be started.";
    // With its extension the name is 304 bytes long, above the 255 that Linux allows for one path
    // component.
    const std::string tooLong = dir / (std::string(300, 'n') + ".rvf");

    // Rows expecting None must start a job; the others must fail before any filter call. An output
    // with no '/' and one whose only '/' comes first are both refused as an invalid directory. A
    // link to a pipe is treated as the pipe, while a link to a regular file is accepted.
    struct Case {
        std::string input;
        std::string output;
        FailureCode code;
        std::string comment;
    } cases[] = {
        {dir / "missing.avi", output, FailureCode::InputMissing, "File not found."},
        {"", output, FailureCode::InputMissing, "File not found."},
        {input, "clip.rvf", FailureCode::OutputDirectory, invalidDirectory},
        {input, "/clip.rvf", FailureCode::OutputDirectory, invalidDirectory},
        {input, dir / "nowhere/clip.rvf", FailureCode::OutputDirectory, invalidDirectory},
        {input, input, FailureCode::OutputIsInput, "Output file is the input file."},
        {input, dir / "sub/../clip.avi", FailureCode::OutputIsInput, "Output file is the input file."},
        {input, dir.Path() + "/./clip.avi", FailureCode::OutputIsInput, "Output file is the input file."},
        {input, dir / "link.rvf", FailureCode::OutputIsInput, "Output file is the input file."},
        {input, dir / "hard.rvf", FailureCode::OutputIsInput, "Output file is the input file."},
        // Renaming the finished file over it would turn it into a file.
        {input, dir / "fifo.rvf", FailureCode::OutputNotAFile, notAFile},
        {input, dir / "to-fifo.rvf", FailureCode::OutputNotAFile, notAFile},
        {input, dir / "to-output.rvf", FailureCode::None, ""},
        {input, dir / "sub/other.rvf", FailureCode::None, ""},
        // What the source or the writer would meet only later is told now,
        // its reason after the fixed message.
        {dir / "sub", dir / "sub/out.rvf", FailureCode::SourceAdd,
         notAdded + " \"" + dir / "sub" + "\" is a folder."},
        {dir / "fifo.rvf", output, FailureCode::SourceAdd, notAdded + " \"" + dir / "fifo.rvf" + "\" is a pipe, not a file."},
        {"/dev/null", output, FailureCode::SourceAdd, notAdded + " \"/dev/null\" is a device, not a file."},
        {input, dir / "sub", FailureCode::Run, notStarted + " Could not create \"" + dir / "sub" + "\": it is a folder."},
        {input, dir / "clip.avi/out.rvf", FailureCode::Run,
         notStarted + " Could not create \"" + dir / "clip.avi/out.rvf" + "\": a part of the path is not a folder."},
        {input, tooLong, FailureCode::Run, notStarted + " Could not create \"" + tooLong + "\": the name is too long."},
        // Not even root may make a file there.
        {input, "/sys/out.rvf", FailureCode::Run, notStarted + " Could not create \"/sys/out.rvf\": permission denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        engine::JobStart start = Start({c.input, c.output, ""});
        EXPECT_EQ(start.failure, c.code);
        EXPECT_EQ(start.comment, c.comment);
        if (c.code != FailureCode::None) {
            EXPECT_TRUE(media.Calls().empty()) << "a filter was made before the paths were checked";
        }
        graph.Release();
        // Without this, the calls of a job that ran would make the emptiness check fail for the
        // next refused one.
        media.state().calls.clear();
    }
    EXPECT_EQ(ReadFile(input), "source bytes");
    EXPECT_EQ(ReadFile(output), "earlier output");
    // The look at the output left nothing behind.
    EXPECT_EQ(dir.Listing(), "clip.avi clip.rvf fifo.rvf hard.rvf link.rvf sub to-fifo.rvf to-output.rvf");
    // lstat neither opens the pipe nor follows a link, so this looks at the entry itself and shows
    // that it was not replaced by a regular file.
    struct stat fifo {};
    ASSERT_EQ(lstat((dir / "fifo.rvf").c_str(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
}

// A read-only disk as the output's, where the system lets the test mount one.
TEST_F(RecipeTest, AReadOnlyDiskIsToldBeforeAnyFilter)
{
    const std::string player = dir / "player";
    // As a local of the test body, the disk is destroyed before the fixture's directory, in which
    // its mount point lies.
    const movlark_test::SmallDisk disk(player, "64k", /*readOnly=*/true);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small disk here";
    const engine::JobStart start = Start({input, player + "/clip.rvf", ""});
    // The code is Run although Run is never called: it goes with the message that the conversion
    // could not be started.
    EXPECT_EQ(start.failure, FailureCode::Run);
    EXPECT_EQ(start.comment,
              "Conversion could not be started. Could not create \"" + player + "/clip.rvf\": the disk is read-only.");
    EXPECT_TRUE(media.Calls().empty());
}

TEST_F(RecipeTest, TakesOutTheFirstAsfDemultiplexerOfAnAsfInput)
{
    // The list rendered is what the fake has in the graph after rendering, and removed is how many
    // filters must be taken out, at most one. The first row holds two matching filters behind
    // another one and loses only one. "clipasf" counts as ASF and "clip.ASF" does not, so the
    // name's last three letters decide, with case and without a dot.
    struct Case {
        const char* name;
        std::vector<CLSID> rendered;
        size_t removed;
    } cases[] = {
        {"clip.asf", {kOtherFilter, CLSID_AsfRemovedFilter, CLSID_AsfRemovedFilter}, 1},
        {"clipasf", {CLSID_AsfRemovedFilter}, 1},
        {"clip.ASF", {CLSID_AsfRemovedFilter}, 0},
        {"clip.wmv", {CLSID_AsfRemovedFilter}, 0},
        {"other.asf", {kOtherFilter}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        WriteFile(path, "asf bytes");
        media.state().renderedFilters = c.rendered;
        media.state().removedFilters.clear();
        engine::JobStart start = Start({path, output, ""});
        EXPECT_TRUE(start.Running());
        // ASSERT rather than EXPECT, because the code below reads element 0.
        ASSERT_EQ(media.state().removedFilters.size(), c.removed);
        if (c.removed) {
            EXPECT_EQ(media.state().removedFilters[0], CLSID_AsfRemovedFilter);
        }
        graph.Release();
    }
    EXPECT_EQ(media.LiveObjects(), 0);
}

TEST_F(RecipeTest, SendsTheRateTheUserTyped)
{
    // An empty text sends 69.001. With a comma as separator "29,97" is 29.97; with a dot, reading
    // stops at the comma and sends 29.0. "12.5" keeps its fraction under a comma too, since the
    // dot is accepted beside the separator.
    for (auto [text, separator, sent] : std::initializer_list<std::tuple<const char*, const char*, double>>{
             {"", ".", 69.001}, {"25", ".", 25.0}, {"12.5", ",", 12.5}, {"29,97", ",", 29.97}, {"29,97", ".", 29.0}}) {
        SCOPED_TRACE(text);
        media.state().frameRates.clear();
        engine::JobStart start = Start({input, output, text}, separator);
        EXPECT_TRUE(start.Running());
        EXPECT_EQ(media.state().frameRates, std::vector<double>{sent});
        graph.Release();
    }
}

TEST(FrameRateText, ReadsTheLeadingNumber)
{
    // The longest numeric start of the text counts, after blanks and a sign: "2.5E-1x" is 0.25,
    // and "1e+" is 1 because an exponent needs digits. Only one decimal sign is taken, so "1.5,3"
    // is 1.5. Words and hexadecimal are not read: "inf" and "0x10" give 0. Text without a number
    // gives 0, while empty text gives the default. The separator is a string because U+066B takes
    // two bytes in UTF-8.
    struct Case {
        const char* text;
        const char* separator;
        double value;
    } cases[] = {
        {"", ".", 69.001},
        {"25", ".", 25},
        {"12.5", ".", 12.5},
        {"29,97", ".", 29},
        {"29,97", ",", 29.97},
        {"29.97", ",", 29.97},
        {"1.5,3", ",", 1.5},
        {"1,5.3", ",", 1.5},
        {"29\u066B97", "\u066B", 29.97},
        {"  30fps", ".", 30},
        {"\t+7", ".", 7},
        {"-5", ".", -5},
        {".5", ".", 0.5},
        {"5.", ".", 5},
        {"2.5e1", ".", 25},
        {"2.5E-1x", ".", 0.25},
        {"1e", ".", 1},
        {"1e+", ".", 1},
        {"1.2.3", ".", 1.2},
        {"abc", ".", 0},
        {".", ".", 0},
        {"-", ".", 0},
        {"inf", ".", 0},
        {"0x10", ".", 0},
        {",5", ",", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(engine::ParseFrameRate(c.text, c.separator), c.value);
    }
    // A number too large for a double becomes infinity, so a caller has to expect a value that is
    // not finite.
    EXPECT_TRUE(std::isinf(engine::ParseFrameRate("1e999", ".")));
}

}  // namespace
