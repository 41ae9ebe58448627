// The engine through the real window with real graphs on small clips; every
// output is checked the way the device's player walks it.
#include "dialog_harness.h"
#include "test_support.h"

#include "platform/graph/graph_teardown.h"
#include "rvf/frame_rate.h"
#include "rvf/reader.h"
#include "tests/support/graph_hold.h"
#include "ui/list_box.h"
#include "ui/progress_ctrl.h"
#include "ui/resource.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

using movlark_test::GraphHold;
using testing_support::ClipKind;
using testing_support::MakeClip;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

namespace {

using namespace std::chrono_literals;

const QString kDone = "File converted successfully";
const QString kAllDone = "All conversions completed";

class RealRun : public ::testing::Test {
protected:
    QString Clip(const std::string& name, ClipKind kind, double seconds = 1.0)
    {
        const std::string path = dir / name;
        EXPECT_TRUE(MakeClip(path, kind, seconds)) << "ffmpeg could not make " << name;
        return QString::fromStdString(path);
    }
    QString Path(const std::string& name) { return QString::fromStdString(dir / name); }
    // Lets the run go on until no job runs, nothing is left to start and
    // every graph let go of is down.
    bool WaitUntilIdle()
    {
        return ui.WaitFor(
            [this] { return !ui.Running() && ui.Enabled(IDOK) && platform::TeardownsUnderWay() == 0; }, 60s);
    }
    // Lets the running job get going up to the hold: true once its graph
    // waits there, having passed its first frame, as a user sees the bar
    // move before pressing anything.
    static bool WaitUntilHeld(DialogTestAccess& run, const GraphHold& hold)
    {
        return run.WaitFor(
            [&run, &hold] {
                LONGLONG position = 0;
                IMediaSeeking* seeking = run.dialog().m_pSeeking;
                return hold.Holding() && seeking && SUCCEEDED(seeking->GetCurrentPosition(&position)) &&
                       position > 0;
            },
            30s);
    }
    QStringList Comments()
    {
        QStringList comments;
        for (const auto& result : ui.dialog().m_results)
            comments << result.m_strComment;
        return comments;
    }
    // The file plays on the device: the player's walk finds nothing wrong,
    // and it shows and sounds the whole clip at the rate asked for.
    void ExpectPlayable(const QString& path, double seconds, double framesPerSecond = 69.001)
    {
        SCOPED_TRACE(path.toStdString());
        rvf::Reader reader;
        rvf::Status opened = reader.Open(path.toStdString());
        ASSERT_TRUE(opened.ok) << opened.message;
        for (const auto& problem : reader.Problems())
            ADD_FAILURE() << "block " << problem.block << ": " << problem.text;
        EXPECT_NEAR(reader.Summary().videoSeconds, seconds, 0.15);
        EXPECT_NEAR(reader.Summary().audioSeconds, seconds, 0.15);
        // A frame time the Recorder's timer runs as written, for the rate asked.
        const uint32_t frameTime = reader.GetHeader().videoFrametime;
        EXPECT_EQ(rvf::RecorderFrameTicks(frameTime), frameTime);
        EXPECT_NEAR(rvf::kTimerHz / frameTime, framesPerSecond, framesPerSecond * 1e-4);
    }

    ScratchDir dir;
    DialogTestAccess ui;
};

TEST_F(RealRun, AQueueOfDifferentKindsConvertsInOrder)
{
    ui.AddJob(Clip("first.avi", ClipKind::AviMpeg4Mp3), Path("first.rvf"));
    ui.AddJob(Clip("second.mpg", ClipKind::MpegPs), Path("second.rvf"), "25");
    ui.AddJob(Clip("third.asf", ClipKind::AsfWmv), Path("third.rvf"));
    ui.AddJob(Clip("fourth.webm", ClipKind::WebmVp8Vorbis), Path("fourth.rvf"));

    ui.Click(IDOK);
    ASSERT_TRUE(WaitUntilIdle());

    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone});
    EXPECT_EQ(ui.DoneRows(), (QStringList{Path("first.avi"), Path("second.mpg"), Path("third.asf"), Path("fourth.webm")}));
    EXPECT_EQ(Comments(), QStringList(4, kDone));
    ExpectPlayable(Path("first.rvf"), 1.0);
    ExpectPlayable(Path("second.rvf"), 1.0, 25.0);
    ExpectPlayable(Path("third.rvf"), 1.0);
    ExpectPlayable(Path("fourth.rvf"), 1.0);
    // The bar ended full for the last job.
    int lower = -1, upper = -1;
    ui.dialog().m_progress->GetRange(lower, upper);
    EXPECT_GT(upper, 0);
    EXPECT_EQ(ui.dialog().m_progress->GetPos(), upper);
    EXPECT_TRUE(ui.GraphReleased());
    EXPECT_EQ(dir.Listing(), "first.avi first.rvf fourth.rvf fourth.webm second.mpg second.rvf third.asf third.rvf");
}

TEST_F(RealRun, ABrokenFileFailsWithItsReasonAndKeepsTheEarlierOutput)
{
    WriteFile(dir / "broken.avi", std::string(4096, '\x5a'));
    WriteFile(dir / "broken.rvf", "earlier output");
    ui.AddJob(Path("broken.avi"), Path("broken.rvf"));
    ui.AddJob(Clip("good.avi", ClipKind::AviMpeg4Mp3), Path("good.rvf"));

    ui.Click(IDOK);
    ASSERT_TRUE(WaitUntilIdle());

    ASSERT_EQ(ui.dialog().m_results.size(), 2);
    const ConversionResult& broken = ui.dialog().m_results[0];
    EXPECT_TRUE(broken.m_bFailed);
    EXPECT_TRUE(broken.m_strComment == "DirectShow source filter could not be added." ||
                broken.m_strComment == "Graph failed to render: incompatible file." ||
                broken.m_strComment.startsWith("Conversion failed: "))
        << broken.m_strComment.toStdString();
    EXPECT_EQ(ui.dialog().m_results[1].m_strComment, kDone);
    EXPECT_EQ(ReadFile(dir / "broken.rvf"), "earlier output");
    ExpectPlayable(Path("good.rvf"), 1.0);
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone + "\n1 of 2 conversions failed."});
    EXPECT_EQ(dir.Listing(), "broken.avi broken.rvf good.avi good.rvf");
}

TEST_F(RealRun, PauseHoldsTheGraphAndResumeFinishesTheWholeFile)
{
    GraphHold hold(1s);
    ui.AddJob(Clip("clip.avi", ClipKind::AviMpeg4Mp3, 4.0), Path("clip.rvf"));
    ui.Click(IDOK);
    ASSERT_TRUE(WaitUntilHeld(ui, hold));
    ui.Click(IDC_PAUSE);
    ASSERT_EQ(ui.Text(IDC_PAUSE), "Resume");
    // From here only the pause holds the graph.
    hold.Release();

    // While paused the graph stands still and nothing ends the job.
    LONGLONG held = -1, later = -2;
    ASSERT_TRUE(SUCCEEDED(ui.dialog().m_pSeeking->GetCurrentPosition(&held)));
    ui.WaitFor([] { return false; }, 300ms);
    ASSERT_TRUE(ui.Running());
    ASSERT_TRUE(SUCCEEDED(ui.dialog().m_pSeeking->GetCurrentPosition(&later)));
    EXPECT_EQ(later, held);
    EXPECT_TRUE(ui.dialog().m_results.isEmpty());

    ui.Click(IDC_PAUSE);
    EXPECT_EQ(ui.Text(IDC_PAUSE), "Pause");
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Comments(), QStringList{kDone});
    ExpectPlayable(Path("clip.rvf"), 4.0);
}

TEST_F(RealRun, CancelAndCloseLeaveNoPartFileAndKeepTheEarlierOne)
{
    enum class End { Cancel, CancelPaused, Close };
    struct Case {
        const char* name;
        End end;
        // The stream does not come back whatever its graph is told, as one
        // that never got going: the cancel or close must not wait for it.
        bool stuck;
    } cases[] = {{"cancelled", End::Cancel, false},
                 {"paused", End::CancelPaused, false},
                 {"closed", End::Close, false},
                 {"stuckcancelled", End::Cancel, true},
                 {"stuckclosed", End::Close, true}};
    std::vector<std::string> names;  // of the files that are to stay
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        WriteFile(dir / (name + ".rvf"), "earlier output");
        names.insert(names.end(), {name + ".avi", name + ".rvf"});
        // The job is part of the way through and cannot end before the
        // test acts; the cancel or the close lets the hold go, unless the
        // stream is stuck.
        GraphHold hold(1s);
        DialogTestAccess run;
        run.AddJob(Clip(name + ".avi", ClipKind::AviMpeg4Mp3, 4.0), Path(name + ".rvf"));
        run.Click(IDOK);
        ASSERT_TRUE(WaitUntilHeld(run, hold));
        hold.KeepHeldThroughStop(c.stuck);
        if (c.end == End::CancelPaused)
            run.Click(IDC_PAUSE);
        if (c.end == End::Close) {
            run.dialog().close();
            EXPECT_FALSE(run.dialog().isVisible());
        } else {
            run.Click(IDC_CANCEL_JOB);
            ASSERT_EQ(run.dialog().m_results.size(), 1);
            EXPECT_EQ(run.dialog().m_results[0].m_strComment, "Canceled by user.");
            EXPECT_EQ(run.shell.boxes, QStringList{kAllDone});
        }
        EXPECT_TRUE(run.GraphReleased());
        // The window went on while the stream still stood where it was.
        if (c.stuck) {
            EXPECT_TRUE(hold.Holding());
        }
        // Whatever the graph still posts finds no graph.
        run.WaitFor([] { return false; }, 100ms);
        hold.Release();
        // The graph comes down on its own thread; its writer's unfinished
        // file goes with it.
        platform::WaitForTeardowns();
        EXPECT_EQ(ReadFile(dir / (name + ".rvf")), "earlier output");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir.Entries(), names);
    }
}

TEST_F(RealRun, HaltAndCancelAfterHaltEndTheRun)
{
    ui.AddJob(Clip("a.avi", ClipKind::AviMpeg4Mp3), Path("a.rvf"));
    ui.AddJob(Clip("b.avi", ClipKind::AviMpeg4Mp3), Path("b.rvf"));
    ui.AddJob(Clip("c.avi", ClipKind::AviMpeg4Mp3), Path("c.rvf"));

    // Halted while the first job runs: it ends, and the run with it.
    {
        GraphHold hold(500ms);
        ui.Click(IDOK);
        ASSERT_TRUE(WaitUntilHeld(ui, hold));
        ui.Click(IDC_HALT);
    }
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Comments(), QStringList{kDone});
    ExpectPlayable(Path("a.rvf"), 1.0);
    EXPECT_TRUE(ui.shell.boxes.isEmpty());

    // Halted, then cancelled, while the next one runs.
    GraphHold hold(500ms);
    ui.Click(IDOK);
    ASSERT_TRUE(WaitUntilHeld(ui, hold));
    ui.Click(IDC_HALT);
    ui.Click(IDC_CANCEL_JOB);
    EXPECT_TRUE(ui.Enabled(IDOK));
    EXPECT_FALSE(ui.Running());
    EXPECT_EQ(Comments(), (QStringList{kDone, "Canceled by user."}));
    EXPECT_EQ(ui.PendingRows(), (QStringList{CConverterDlg::kNewItemRow, Path("c.avi")}));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.rvf"));
    EXPECT_TRUE(ui.shell.boxes.isEmpty());
}

TEST_F(RealRun, AWriteThatFailsAtTheEndFailsTheJobAndTheNextOneRuns)
{
    std::filesystem::create_directory(dir / "gone");
    ui.AddJob(Clip("a.avi", ClipKind::AviMpeg4Mp3, 4.0), Path("gone/a.rvf"));
    ui.AddJob(Clip("b.avi", ClipKind::AviMpeg4Mp3), Path("b.rvf"));
    {
        GraphHold hold(1s);
        ui.Click(IDOK);
        ASSERT_TRUE(WaitUntilHeld(ui, hold));
        // The folder goes while the job runs: the finished file has nowhere to go.
        std::filesystem::remove_all(dir / "gone");
    }
    ASSERT_TRUE(WaitUntilIdle());

    ASSERT_EQ(ui.dialog().m_results.size(), 2);
    EXPECT_TRUE(ui.dialog().m_results[0].m_bFailed);
    EXPECT_TRUE(ui.dialog().m_results[0].m_strComment.startsWith("Conversion failed: "))
        << ui.dialog().m_results[0].m_strComment.toStdString();
    EXPECT_EQ(ui.dialog().m_results[1].m_strComment, kDone);
    ExpectPlayable(Path("b.rvf"), 1.0);
}

TEST_F(RealRun, TenThousandMissingInputsRunToTheEnd)
{
    constexpr int kJobs = 10000;
    CConverterDlg& dlg = ui.dialog();
    for (int i = 0; i < kJobs; ++i) {
        dlg.m_jobs.insert(dlg.m_nPending, ConversionJob{Path("missing.avi"), Path("out.rvf"), {}});
        ++dlg.m_nPending;
        dlg.m_listPending->AddString(Path("missing.avi"));
    }
    ui.Click(IDOK);
    EXPECT_EQ(dlg.m_results.size(), kJobs);
    EXPECT_EQ(dlg.m_results.last().m_strComment, "File not found.");
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone + "\n10000 of 10000 conversions failed."});
    EXPECT_TRUE(ui.Enabled(IDOK));
    EXPECT_TRUE(ui.GraphReleased());
}

// What only the source or the writer would meet is told before the job
// starts, its reason after the fixed message, in the window as on the
// command line; the next job still runs.
TEST_F(RealRun, AJobThatCannotStartSaysWhy)
{
    const QString clip = Clip("clip.avi", ClipKind::AviMpeg4Mp3);
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe.avi").c_str(), 0644), 0);
    const std::string tooLong = dir / (std::string(300, 'n') + ".rvf");
    const QString notAdded = "DirectShow source filter could not be added. ";
    const QString notStarted = "Conversion could not be started. Could not create \"";
    struct Case {
        QString input;
        QString output;
        QString rate;
        QString comment;
    } cases[] = {
        {Path("folder"), Path("a.rvf"), {}, notAdded + "\"" + Path("folder") + "\" is a folder."},
        {Path("pipe.avi"), Path("a.rvf"), {}, notAdded + "\"" + Path("pipe.avi") + "\" is a pipe, not a file."},
        {"/dev/zero", Path("a.rvf"), {}, notAdded + "\"/dev/zero\" is a device, not a file."},
        {clip, Path("folder"), {}, notStarted + Path("folder") + "\": it is a folder."},
        {clip, Path("clip.avi/a.rvf"), {}, notStarted + Path("clip.avi/a.rvf") + "\": a part of the path is not a folder."},
        {clip, QString::fromStdString(tooLong), {}, notStarted + QString::fromStdString(tooLong) + "\": the name is too long."},
        {clip, Path("a.rvf"), "100",
         "RvfMux interface failed to initialize. The frame rate 100 cannot be written: choose a rate above 0 and at most "
         "70 frames per second."},
        {clip, Path("good.rvf"), {}, kDone},
    };
    CConverterDlg& dlg = ui.dialog();
    for (const Case& c : cases) {
        dlg.m_jobs.insert(dlg.m_nPending, ConversionJob{c.input, c.output, c.rate});
        ++dlg.m_nPending;
        dlg.m_listPending->AddString(c.input);
    }
    ui.Click(IDOK);
    ASSERT_TRUE(WaitUntilIdle());
    QStringList expected;
    for (const Case& c : cases)
        expected << c.comment;
    EXPECT_EQ(Comments(), expected);
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone + "\n7 of 8 conversions failed."});
    ExpectPlayable(Path("good.rvf"), 1.0);
    EXPECT_EQ(dir.Listing(), "clip.avi folder good.rvf pipe.avi");
}

}  // namespace

namespace {

// An animated GIF of 20 pictures, 100 ms each, which the framework's GIF
// demultiplexer alone would repeat for ever, every one at time zero.
const movlark_test::ClipKind kAnimatedGif = {"anim.gif", true, false, {"-vf", "fps=10"}, 2.0};

// An MP4 whose index, at its start, tells the whole length.
const movlark_test::ClipKind kIndexedMp4 = {
    "clip.mp4", true, true, {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-movflags", "+faststart"}, 4.0};

}  // namespace

// The progress samples are the watchdog's clock: driven here, they make ten
// seconds of running pass at once, and the job of a graph held part of the
// way through ends with where it stood. The next job, the animated GIF,
// converts: its pictures once each, for their delays.
TEST_F(RealRun, AJobWhosePositionStandsStillFailsAndSaysWhere)
{
    ASSERT_TRUE(movlark_test::MakeClip(dir / "anim.gif", kAnimatedGif));
    {
        GraphHold hold(500ms);
        ui.AddJob(Clip("held.avi", ClipKind::AviMpeg4Mp3, 2.0), Path("held.rvf"));
        ui.AddJob(Path("anim.gif"), Path("anim.rvf"));
        ui.Click(IDOK);
        ASSERT_TRUE(WaitUntilHeld(ui, hold));
        for (int tick = 0; tick < 1000 && ui.dialog().m_results.isEmpty(); ++tick)
            ui.Tick(IDT_PROGRESS);
        ASSERT_EQ(ui.dialog().m_results.size(), 1);
    }
    ASSERT_TRUE(WaitUntilIdle());
    ASSERT_EQ(ui.dialog().m_results.size(), 2);
    EXPECT_TRUE(ui.dialog().m_results[0].m_bFailed);
    EXPECT_TRUE(ui.dialog().m_results[0].m_strComment.startsWith("Conversion failed: The input stopped advancing at 0:00:00."))
        << ui.dialog().m_results[0].m_strComment.toStdString();
    EXPECT_EQ(ui.dialog().m_results[1].m_strComment, kDone);
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(dir / "anim.rvf").ok);
    EXPECT_TRUE(reader.Playable());
    EXPECT_NEAR(reader.Summary().videoSeconds, 2.0, 0.05);
    EXPECT_EQ(dir.Listing(), "anim.gif anim.rvf held.avi");
}

// A damaged input still gives a useful file, and the comment says what of
// it was lost; sound the source made shorter than its pictures is no loss.
TEST_F(RealRun, ADamagedInputsLossIsToldAfterTheSuccess)
{
    ASSERT_TRUE(movlark_test::MakeClip(dir / "whole.mp4", kIndexedMp4));
    const std::string mp4 = ReadFile(dir / "whole.mp4");
    WriteFile(dir / "cut.mp4", mp4.substr(0, mp4.size() / 3));
    const std::string avi = ReadFile(Clip("whole.avi", ClipKind::AviMpeg4Mp3, 4.0).toStdString());
    WriteFile(dir / "cut.avi", avi.substr(0, avi.size() / 4));
    ASSERT_TRUE(movlark_test::MakeClip(
        dir / "short-sound.avi",
        {"short-sound.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-af", "atrim=end=0.3", "-f", "avi"}, 3.0,
         "160x120"}));
    ASSERT_TRUE(movlark_test::MakeClip(
        dir / "late-sound.avi",
        {"late-sound.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "avi"}, 4.0, "160x120", 1.0}));
    const std::string late = ReadFile(dir / "late-sound.avi");
    WriteFile(dir / "cut-late.avi", late.substr(0, late.size() / 8));
    ui.AddJob(Path("whole.mp4"), Path("whole.rvf"));
    ui.AddJob(Path("cut.mp4"), Path("cut-mp4.rvf"));
    ui.AddJob(Path("cut.avi"), Path("cut-avi.rvf"));
    ui.AddJob(Path("short-sound.avi"), Path("short-sound.rvf"));
    ui.AddJob(Path("cut-late.avi"), Path("cut-late.rvf"));
    ui.Click(IDOK);
    ASSERT_TRUE(WaitUntilIdle());
    const QStringList comments = Comments();
    ASSERT_EQ(comments.size(), 5);
    EXPECT_EQ(comments[0], kDone);
    EXPECT_TRUE(comments[1].startsWith(kDone + " (only 0:00:01.")) << comments[1].toStdString();
    EXPECT_TRUE(comments[1].endsWith(" of 0:00:04.0 could be read)")) << comments[1].toStdString();
    // Its index gone, the AVI's length is what its header says.
    EXPECT_TRUE(comments[2].startsWith(kDone + " (only 0:00:0")) << comments[2].toStdString();
    EXPECT_TRUE(comments[2].endsWith(" of 0:00:04.0 could be read)")) << comments[2].toStdString();
    EXPECT_EQ(comments[3], kDone);
    // Its sound a second late, the cut left none of it: the same words as
    // the command line's.
    EXPECT_EQ(comments[4], kDone + " (only 0:00:00.3 of 0:00:04.0 could be read; no sound)");
    for (const auto& result : ui.dialog().m_results)
        EXPECT_FALSE(result.m_bFailed);
}
