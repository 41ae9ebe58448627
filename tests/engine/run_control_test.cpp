// The engine through the real window, with stand-in filters so that every
// failure and every event comes exactly when the test wants it.
#include "dialog_harness.h"
#include "fake_media.h"
#include "test_support.h"

#include "ui/list_box.h"
#include "ui/numeric_edit.h"
#include "ui/progress_ctrl.h"
#include "ui/resource.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

namespace {

// Drives the converter dialog through its buttons, timers and graph notifications, and checks what
// the user is left with: list rows, result comments, message boxes, enabled controls and the files
// on disk. A test fills the queue from a scratch directory, presses Convert (IDOK), then plays the
// graph's part by posting events to the fake media and letting the dialog process them. Faults,
// durations and positions are set on the fake before the click, event or tick that reads them, so
// the order of steps inside a test matters.
const QString& kNewItem = CConverterDlg::kNewItemRow;
const QString kDone = "File converted successfully";
const QString kCanceled = "Canceled by user.";
// Ends in a newline because the job's own outcome follows it in the same comment, as in "LAME
// filter not found.\nFile converted successfully".
const QString kLame = "LAME filter not found.\n";
// First line of the box that ends a whole run. When jobs failed, a second line follows, so tests
// append text such as "\n4 of 5 conversions failed." to it.
const QString kAllDone = "All conversions completed";

// GoogleTest builds a new fixture for each test, so the directory, the fake and the dialog start
// afresh and nothing queued in one test reaches another.
class EngineDialog : public ::testing::Test {
protected:
    // An input that exists and an output path beside it that holds an
    // earlier file, which no failure may touch.
    QString Input(const std::string& name)
    {
        WriteFile(dir / name, "input " + name);
        return QString::fromStdString(dir / name);
    }
    QString Output(const std::string& name)
    {
        // The content names the file, so a later read of "earlier b.rvf" proves that this very
        // file was left alone, not merely that some file is there.
        WriteFile(dir / name, "earlier " + name);
        return QString::fromStdString(dir / name);
    }
    // The name "a" becomes a.avi and a.rvf, both present on disk before the job runs. No frame
    // rate is given, which the dialog shows as "FPS: Default".
    void QueueClips(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            ui.AddJob(Input(std::string(name) + ".avi"), Output(std::string(name) + ".rvf"));
    }
    void Complete()
    {
        // A failed ASSERT returns from this helper only. The failure is recorded, but the calling
        // test carries on with its next line.
        ASSERT_TRUE(media.Post(EC_COMPLETE)) << "no graph to complete";
        // The dialog ends the job and starts the next one in here, so on return the fake already
        // belongs to the following job, if the queue had one.
        ui.ProcessEvents();
    }
    // Comments and Failed walk m_results in the same order, so entry n of both lists describes the
    // same ended job.
    QStringList Comments()
    {
        QStringList comments;
        for (const auto& result : dlg().m_results)
            comments << result.m_strComment;
        return comments;
    }
    QList<bool> Failed()
    {
        QList<bool> failed;
        for (const auto& result : dlg().m_results)
            failed << result.m_bFailed;
        return failed;
    }
    CConverterDlg& dlg() { return ui.dialog(); }
    bool Idle() { return ui.Enabled(IDOK) && ui.Enabled(IDCANCEL) && !ui.Enabled(IDC_CANCEL_JOB) && !ui.Enabled(IDC_HALT) && !ui.Enabled(IDC_PAUSE); }
    // Halt is left out on purpose of the check: once pressed it stays disabled while the running
    // job finishes, and the dialog is still busy then.
    bool Busy() { return !ui.Enabled(IDOK) && !ui.Enabled(IDCANCEL) && ui.Enabled(IDC_CANCEL_JOB) && ui.Enabled(IDC_PAUSE); }

    // Members are destroyed in reverse order: the dialog goes first, while the fake media and the
    // directory it works with still exist.
    ScratchDir dir;
    fakes::FakeMedia media;
    DialogTestAccess ui;
};

TEST_F(EngineDialog, ConvertsTheQueueInOrderAndSaysSoOnceAtTheEnd)
{
    ui.Click(IDOK);  // an empty queue: nothing happens
    // Convert on an empty queue must not even make a graph. The count runs on through the test, so
    // the 3 expected at the end means one graph for each job.
    EXPECT_EQ(media.state().graphsCreated, 0);
    EXPECT_TRUE(Idle());

    QueueClips({"a", "b", "c"});
    ui.Click(IDOK);
    ASSERT_TRUE(ui.Running());
    EXPECT_TRUE(Busy());
    EXPECT_EQ(ui.Text(IDC_CUR_IN), "In: " + QString::fromStdString(dir / "a.avi"));
    EXPECT_EQ(ui.Text(IDC_CUR_OUT), "Out: " + QString::fromStdString(dir / "a.rvf"));
    EXPECT_EQ(ui.Text(IDC_CUR_FPS), "FPS: Default");
    // This is the text before the first clock tick, with a small t and no hours. A tick replaces
    // it with the form "Elapsed Time: 00:00:01".
    EXPECT_EQ(ui.Text(IDC_CUR_ELAPSED), "Elapsed time: 00:00");

    Complete();
    // The rows are kNewItem, b and c: a running job keeps its row until it ends, so b still counts
    // although it has just started.
    EXPECT_EQ(ui.PendingRows().size(), 3) << "the ended job leaves its row";
    EXPECT_EQ(ui.Text(IDC_CUR_IN), "In: " + QString::fromStdString(dir / "b.avi"));
    Complete();
    // Two of three jobs are done; the box belongs to the end of the run, not to a job.
    EXPECT_TRUE(ui.shell.boxes.isEmpty());
    Complete();

    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone});
    EXPECT_EQ(ui.shell.boxTypes, std::vector<unsigned>{MB_OK | MB_ICONEXCLAMATION});
    EXPECT_EQ(ui.DoneRows(), (QStringList{QString::fromStdString(dir / "a.avi"), QString::fromStdString(dir / "b.avi"),
                                          QString::fromStdString(dir / "c.avi")}));
    EXPECT_EQ(Comments(), QStringList(3, kDone));
    EXPECT_EQ(Failed(), QList<bool>(3, false));
    EXPECT_EQ(dlg().m_results[1].m_strOutput, QString::fromStdString(dir / "b.rvf"));
    EXPECT_EQ(dlg().m_results[1].m_strElapsed, "Elapsed time: 00:00");
    EXPECT_EQ(ui.PendingRows(), QStringList{kNewItem});
    EXPECT_EQ(dlg().m_nPending, 0);
    // m_jobs holds one entry more than m_nPending counts, so an empty queue has size 1. Code that
    // adds a job must insert it before that last entry.
    EXPECT_EQ(dlg().m_jobs.size(), 1);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(ui.GraphReleased());
    EXPECT_EQ(media.LiveObjects(), 0);
    EXPECT_EQ(media.state().graphsCreated, 3);
    EXPECT_EQ(media.state().Count("Stop"), 3);
}

// Covers four ways to fail before any event arrives: absent input, absent output directory, output
// equal to input, and a graph that will not render. The fifth job must still run.
TEST_F(EngineDialog, AFailedJobKeepsItsReasonAndTheEarlierFileAndTheQueueGoesOn)
{
    const QString inputA = Input("a.avi");
    const QString outputA = Output("a.rvf");
    ui.AddJob(QString::fromStdString(dir / "missing.avi"), outputA);
    ui.AddJob(inputA, QString::fromStdString(dir / "nowhere/a.rvf"));
    // The same file as inputA under another spelling, with "/./" in the path. Comparing the two
    // strings would find them different and let the job write over its own input.
    ui.AddJob(inputA, QString::fromStdString(dir.Path() + "/./a.avi"));
    ui.AddJob(Input("broken.avi"), Output("broken.rvf"));
    // This file exists and its output path is good, so the job gets past the path checks and fails
    // only when its graph is rendered.
    media.state().unrenderableInputs = {dir / "broken.avi"};
    ui.AddJob(Input("good.avi"), Output("good.rvf"));

    ui.Click(IDOK);
    // No event has been posted yet: the one click worked through four failures and left the fifth
    // job running.
    ASSERT_EQ(dlg().m_results.size(), 4) << "the first four fail at once";
    EXPECT_TRUE(ui.GraphReleased() == false);
    EXPECT_EQ(ui.Text(IDC_CUR_IN), "In: " + QString::fromStdString(dir / "good.avi"));
    Complete();

    EXPECT_EQ(Comments(),
              (QStringList{"File not found.",
                           "Invalid directory.  All directories must already exist and include a '/'.",
                           "Output file is the input file.", "Graph failed to render: incompatible file.", kDone}));
    EXPECT_EQ(Failed(), (QList<bool>{true, true, true, true, false}));
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone + "\n4 of 5 conversions failed."});
    EXPECT_EQ(ReadFile(dir / "a.rvf"), "earlier a.rvf");
    EXPECT_EQ(ReadFile(dir / "a.avi"), "input a.avi");
    EXPECT_EQ(ReadFile(dir / "broken.rvf"), "earlier broken.rvf");
    EXPECT_EQ(media.LiveObjects(), 0);
}

TEST_F(EngineDialog, AMissingEncoderIsNotedBeforeWhatFollows)
{
    // A missing encoder does not fail a job by itself. It only puts a note before the outcome, and
    // job a still ends with m_bFailed false.
    media.faults().lameCreate = true;
    QueueClips({"a", "b"});
    ui.AddJob(Input("broken.avi"), Output("broken.rvf"));
    media.state().unrenderableInputs = {dir / "broken.avi"};

    ui.Click(IDOK);
    Complete();
    // This ends b. The broken job then starts and fails while rendering within the same
    // ProcessEvents call, which is why two events are enough for three results.
    ASSERT_TRUE(media.Post(EC_ERRORABORT, E_FAIL, "Could not write to resource."));
    ui.ProcessEvents();

    EXPECT_EQ(Comments(), (QStringList{kLame + kDone, kLame + "Conversion failed: Could not write to resource.",
                                       kLame + "Graph failed to render: incompatible file."}));
    EXPECT_EQ(Failed(), (QList<bool>{false, true, true}));
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone + "\n2 of 3 conversions failed."});
    EXPECT_EQ(ReadFile(dir / "b.rvf"), "earlier b.rvf");
}

// An EC_ERRORABORT ends the job with its text as the reason; the other codes posted here are taken
// and freed while the job keeps running.
TEST_F(EngineDialog, AnErrorEventEndsTheJobAndOtherEventsDoNot)
{
    QueueClips({"a", "b"});
    ui.Click(IDOK);

    for (long code : std::initializer_list<long>{EC_USERABORT, 0x0E, 0x50})
        ASSERT_TRUE(media.Post(code));
    ui.ProcessEvents();
    EXPECT_TRUE(ui.Running());
    EXPECT_TRUE(dlg().m_results.isEmpty());
    // One free for each of the three events taken: an event that does not end the job must have
    // its parameters released too.
    EXPECT_EQ(media.state().Count("FreeEventParams"), 3);

    // The text is read before its event is freed.
    ASSERT_TRUE(media.Post(EC_ERRORABORT, E_FAIL, "Internal data stream error."));
    // Still queued when the first report ends job a. It must go with a's graph; if it were charged
    // to b, there would be two comments instead of one.
    ASSERT_TRUE(media.Post(EC_ERRORABORT, E_FAIL, "a second report of it"));
    ui.ProcessEvents();
    ASSERT_EQ(Comments(), QStringList{"Conversion failed: Internal data stream error."});
    EXPECT_TRUE(ui.Running()) << "the next job starts";

    // With no text to quote, the comment falls back to the result code in hexadecimal:
    // E_ACCESSDENIED is 0x80070005.
    ASSERT_TRUE(media.Post(EC_ERRORABORT, E_ACCESSDENIED));
    ui.ProcessEvents();
    EXPECT_EQ(Comments().last(), "Conversion failed: error 0x80070005");
    EXPECT_EQ(Failed(), (QList<bool>{true, true}));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(ReadFile(dir / "a.rvf"), "earlier a.rvf");
}

TEST_F(EngineDialog, NotificationsWithoutAGraphDoNothing)
{
    QueueClips({"a", "b"});
    ui.Notify();  // idle: no graph at all
    EXPECT_TRUE(dlg().m_results.isEmpty());

    ui.Click(IDOK);
    // Events queued behind the completion go with the graph; the
    // notifications they posted reach a graph that has nothing queued.
    ASSERT_TRUE(media.Post(EC_COMPLETE));
    ASSERT_TRUE(media.Post(EC_COMPLETE));
    ui.ProcessEvents();
    // Two completions were posted but only a has ended. Had the second one carried over to b's
    // graph, there would be two results and no job running.
    EXPECT_EQ(dlg().m_results.size(), 1);
    EXPECT_TRUE(ui.Running());

    // A notification while the last box is open, after the graph is gone.
    ui.shell.duringNextBox = [this] { ui.Notify(); };
    Complete();
    // The notification sent from inside the open box came back to the dialog while it was ending
    // the run. It must add neither a third result nor a second box.
    EXPECT_EQ(dlg().m_results.size(), 2);
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone});
    ui.Notify();
    EXPECT_EQ(dlg().m_results.size(), 2);
}

// A double click on a queued row runs that job alone. Each way of ending it has its own box text,
// and the run stops there with the other four jobs in their old order.
TEST_F(EngineDialog, OneChosenJobRunsAloneAndTheOthersStayQueued)
{
    struct Case {
        const char* name;
        std::function<void()> end;  // how the chosen job ends
        QString box;
        QString comment;
        bool failed;
    } cases[] = {
        {"completes", [this] { Complete(); }, "Conversion complete.", kDone, false},
        {"error event",
         [this] {
             ASSERT_TRUE(media.Post(EC_ERRORABORT, E_FAIL, "boom"));
             ui.ProcessEvents();
         },
         "Error during conversion", "Conversion failed: boom", true},
        {"cancelled", [this] { ui.Click(IDC_CANCEL_JOB); }, "Conversion canceled", kCanceled, true},
        {"halted then completes",
         [this] {
             // Halt has nothing to add to a run of one job: the job finishes and reports as if it
             // had not been pressed.
             ui.Click(IDC_HALT);
             Complete();
         },
         "Conversion complete.", kDone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Row 0 is the kNewItem row, so row 1 is the first job. Removing it lowers m_nPending
        // until the four jobs left by the previous case are gone.
        while (dlg().m_nPending > 0) {  // start each case from an empty queue
            dlg().m_listPending->SetCurSel(1);
            ui.Click(IDC_REMOVE);
        }
        ui.shell.Clear();
        // The results and the rows of the done list stand for the same jobs, so both are emptied
        // together.
        dlg().m_results.clear();
        dlg().m_listDone->ResetContent();
        QueueClips({"a", "b", "c", "d", "e"});

        // Rows are kNewItem, a, b, c, d, e from 0 upwards, so row 3 is c, a job from the middle
        // with neighbours on both sides.
        ui.DoubleClickPending(3);
        EXPECT_TRUE(ui.Running());
        EXPECT_EQ(ui.Text(IDC_CUR_IN), "In: " + QString::fromStdString(dir / "c.avi"));
        // The selection returns to the kNewItem row and the edit fields are empty, so they do not
        // go on showing the job that is now running.
        EXPECT_EQ(dlg().m_listPending->GetCurSel(), 0);
        EXPECT_EQ(ui.Text(IDC_INPUT), "");
        EXPECT_EQ(ui.Text(IDC_OUTPUT), "");
        c.end();

        EXPECT_EQ(ui.shell.boxes, QStringList{c.box});
        EXPECT_EQ(ui.shell.boxTypes, std::vector<unsigned>{MB_OK | MB_ICONEXCLAMATION});
        ASSERT_EQ(dlg().m_results.size(), 1);
        EXPECT_EQ(dlg().m_results[0].m_strComment, c.comment);
        EXPECT_EQ(dlg().m_results[0].m_bFailed, c.failed);
        EXPECT_EQ(dlg().m_results[0].m_strInput, QString::fromStdString(dir / "c.avi"));
        QStringList rest{kNewItem};
        for (const char* name : {"a", "b", "d", "e"})
            rest << QString::fromStdString(dir / (std::string(name) + ".avi"));
        EXPECT_EQ(ui.PendingRows(), rest);
        EXPECT_EQ(dlg().m_nPending, 4);
        EXPECT_TRUE(Idle());
        EXPECT_TRUE(ui.GraphReleased());
    }

    // A job that fails at once, and the rows that choose nothing.
    ui.shell.Clear();
    ui.AddJob(QString::fromStdString(dir / "missing.avi"), Output("m.rvf"));
    // The new job is last, and since row 0 is not a job its row number equals m_nPending: four
    // left over plus this one gives row 5.
    ui.DoubleClickPending(dlg().m_nPending);
    EXPECT_EQ(ui.shell.boxes, QStringList{"Error during conversion"});
    EXPECT_EQ(dlg().m_results.last().m_strComment, "File not found.");
    EXPECT_EQ(dlg().m_listPending->GetCurSel(), 0);
    // Row 0 is no job and -1 is no row. The graph count is taken first so that an attempt to start
    // either would show.
    const int graphs = media.state().graphsCreated;
    ui.DoubleClickPending(0);
    ui.DoubleClickPending(-1);
    EXPECT_EQ(media.state().graphsCreated, graphs);
    EXPECT_TRUE(Idle());
}

// Halt lets b finish but keeps c queued, and a halted run ends without a box because the queue was
// not worked through.
TEST_F(EngineDialog, HaltEndsTheRunAfterTheRunningJob)
{
    QueueClips({"a", "b", "c"});
    ui.Click(IDOK);
    Complete();
    ui.Click(IDC_HALT);
    EXPECT_FALSE(ui.Enabled(IDC_HALT));
    EXPECT_TRUE(ui.Running()) << "halt lets the job finish";
    Complete();

    EXPECT_EQ(Comments(), QStringList(2, kDone));
    EXPECT_TRUE(ui.shell.boxes.isEmpty());
    EXPECT_EQ(ui.PendingRows(), (QStringList{kNewItem, QString::fromStdString(dir / "c.avi")}));
    EXPECT_TRUE(Idle());

    // The next run goes to its end with Halt offered again.
    ui.Click(IDOK);
    EXPECT_TRUE(ui.Enabled(IDC_HALT));
    // Starting a run clears the earlier halt; if the flag stayed set, this run would be treated as
    // halted too.
    EXPECT_FALSE(dlg().m_bHalt);
    Complete();
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone});
}

TEST_F(EngineDialog, PauseStopsTheGraphAndTheClockUntilResume)
{
    QueueClips({"a", "b"});
    ui.Click(IDOK);
    // Ticks are delivered by hand, one clock tick standing for one second, so the test need not
    // wait in real time.
    for (int i = 0; i < 3; ++i)
        ui.Tick(IDT_CLOCK);
    EXPECT_EQ(ui.Text(IDC_CUR_ELAPSED), "Elapsed Time: 00:00:03");

    ui.Click(IDC_PAUSE);
    EXPECT_EQ(ui.Text(IDC_PAUSE), "Resume");
    EXPECT_TRUE(dlg().m_bPaused);
    EXPECT_EQ(media.state().Count("Stop"), 1);
    // The position moves while paused. The bar must stay at 0 through the ticks below and take up
    // 200 at the first sample after Resume.
    media.state().positionFrames = 200;
    for (int i = 0; i < 30; ++i) {
        ui.Tick(IDT_CLOCK);
        ui.Tick(IDT_PROGRESS);
    }
    EXPECT_EQ(ui.Text(IDC_CUR_ELAPSED), "Elapsed Time: 00:00:03");
    EXPECT_EQ(dlg().m_progress->GetPos(), 0);

    ui.Click(IDC_PAUSE);
    EXPECT_EQ(ui.Text(IDC_PAUSE), "Pause");
    EXPECT_FALSE(dlg().m_bPaused);
    // One Run for the start and one for the resume: pausing stops the graph and resuming runs the
    // same one again.
    EXPECT_EQ(media.state().Count("Run"), 2);
    ui.Tick(IDT_CLOCK);
    ui.Tick(IDT_PROGRESS);
    EXPECT_EQ(ui.Text(IDC_CUR_ELAPSED), "Elapsed Time: 00:00:04");
    EXPECT_EQ(dlg().m_progress->GetPos(), 200);

    // The clock text is the ended job's elapsed time; the next job's clock
    // starts again from zero.
    Complete();
    EXPECT_EQ(dlg().m_results[0].m_strElapsed, "Elapsed Time: 00:00:04");
    EXPECT_EQ(ui.Text(IDC_CUR_ELAPSED), "Elapsed time: 00:00");
    ui.Tick(IDT_CLOCK);
    EXPECT_EQ(ui.Text(IDC_CUR_ELAPSED), "Elapsed Time: 00:00:01");
}

// Each progress sample is a quarter second of running: forty at one
// position end the job, the ones a pause skips do not count, and a move
// starts the count again.
TEST_F(EngineDialog, AJobWhosePositionStandsStillForTenSecondsOfRunningFails)
{
    QueueClips({"a", "b"});
    ui.Click(IDOK);
    media.state().positionFrames = 0;
    // One sample short of the forty that end the job, so a single paused tick counted by mistake
    // would fail it.
    for (int i = 0; i < 39; ++i)
        ui.Tick(IDT_PROGRESS);
    ui.Click(IDC_PAUSE);
    for (int i = 0; i < 100; ++i)
        ui.Tick(IDT_PROGRESS);
    ui.Click(IDC_PAUSE);
    EXPECT_TRUE(Comments().isEmpty()) << "paused time does not count";
    media.state().positionFrames = 12;
    // The first of these ticks sees the move to 12 and starts the count again; the other 39 bring
    // it one short of the limit. The single tick after the loop is the fortieth.
    for (int i = 0; i < 40; ++i)
        ui.Tick(IDT_PROGRESS);
    EXPECT_TRUE(Comments().isEmpty()) << "the position moved: ten seconds from there";
    ui.Tick(IDT_PROGRESS);
    // The fake counts the position the same in any unit: 12 x 100 ns.
    ASSERT_EQ(Comments(), QStringList{"Conversion failed: The input stopped advancing at 0:00:00.0"});
    EXPECT_TRUE(dlg().m_results[0].m_bFailed);
    EXPECT_TRUE(ui.Running()) << "the next job starts";
    EXPECT_EQ(ui.Text(IDC_CUR_IN), "In: " + QString::fromStdString(dir / "b.avi"));
}

TEST_F(EngineDialog, CancelEndsTheJobWhetherRunningOrPaused)
{
    QueueClips({"a", "b", "c", "d"});
    ui.Click(IDOK);
    ui.Tick(IDT_CLOCK);
    ui.Click(IDC_CANCEL_JOB);
    // No ProcessEvents call is needed: the cancel records its result and starts b before the click
    // returns.
    ASSERT_EQ(Comments(), QStringList{kCanceled});
    EXPECT_EQ(dlg().m_results[0].m_strElapsed, "Elapsed Time: 00:00:01");
    EXPECT_TRUE(ui.Running()) << "the next job starts";
    EXPECT_EQ(ui.Text(IDC_CUR_IN), "In: " + QString::fromStdString(dir / "b.avi"));

    // Paused, then cancelled: the next job starts unpaused, its button
    // ready to pause it.
    ui.Click(IDC_PAUSE);
    ui.Click(IDC_CANCEL_JOB);
    EXPECT_FALSE(dlg().m_bPaused);
    EXPECT_EQ(ui.Text(IDC_PAUSE), "Pause");
    // If the paused state had carried over from b, this press would resume instead of pausing c.
    ui.Click(IDC_PAUSE);
    EXPECT_TRUE(dlg().m_bPaused);
    ui.Click(IDC_PAUSE);

    // Cancel after Halt: the halt holds, the run ends after this job.
    ui.Click(IDC_HALT);
    ui.Click(IDC_CANCEL_JOB);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(ui.shell.boxes.isEmpty());
    EXPECT_EQ(ui.PendingRows(), (QStringList{kNewItem, QString::fromStdString(dir / "d.avi")}));

    // Cancelling the last job ends the run as a completion does.
    ui.Click(IDOK);
    ui.Click(IDC_CANCEL_JOB);
    // The four results have m_bFailed set, yet the box has no line about failures: a cancel is
    // marked as failed in its result but left out of the run's count.
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone});
    EXPECT_EQ(Comments(), QStringList(4, kCanceled));
    EXPECT_EQ(Failed(), QList<bool>(4, true));
    EXPECT_TRUE(ui.GraphReleased());
    EXPECT_EQ(media.LiveObjects(), 0);
    for (const char* name : {"a.rvf", "b.rvf", "c.rvf", "d.rvf"})
        EXPECT_EQ(ReadFile(dir / name), std::string("earlier ") + name);
}

// Cancel first looks for an ending already queued on the graph. If there is one, that outcome is
// recorded, so a finished file is not reported as canceled.
TEST_F(EngineDialog, ACancelThatComesAfterTheEndRecordsTheEnd)
{
    QueueClips({"a", "b", "c"});
    ui.Click(IDOK);
    // The job ended on the graph's threads; its notification is still on
    // its way when the user presses Cancel.
    ASSERT_TRUE(media.Post(EC_COMPLETE));
    ui.Click(IDC_CANCEL_JOB);
    ASSERT_EQ(Comments(), QStringList{kDone});
    EXPECT_EQ(ui.Text(IDC_CUR_IN), "In: " + QString::fromStdString(dir / "b.avi")) << "the next job runs";

    ASSERT_TRUE(media.Post(EC_ERRORABORT, E_FAIL, "Could not write."));
    ui.Click(IDC_CANCEL_JOB);
    EXPECT_EQ(Comments().last(), "Conversion failed: Could not write.");

    // Nothing queued: a plain cancel. The notifications posted above find
    // nothing left to take.
    ui.Click(IDC_CANCEL_JOB);
    ui.ProcessEvents();
    EXPECT_EQ(Comments(), (QStringList{kDone, "Conversion failed: Could not write.", kCanceled}));
    // Of one success, one error and one cancel, only the error counts: 1 of 3.
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone + "\n1 of 3 conversions failed."});
    EXPECT_TRUE(Idle());
}

TEST_F(EngineDialog, AGraphThatCannotBeMadeStopsTheRunWithItsMessages)
{
    const QString kNoGraph = "DirectShow Interface could not be initiated.  Check for latest version.";
    QueueClips({"a", "b", "c", "d"});
    media.faults().graphCreate = true;
    ui.Click(IDOK);
    // A failure on the first graph gives one box, and the four jobs stay queued without a result.
    EXPECT_EQ(ui.shell.boxes, QStringList{kNoGraph});
    EXPECT_TRUE(Idle());
    EXPECT_EQ(dlg().m_nPending, 4);

    media.faults().graphCreate = false;
    ui.shell.Clear();
    ui.Click(IDOK);
    // Set after a's graph was made, so a runs normally and it is b's graph that cannot be created
    // when a completes.
    media.faults().graphCreate = true;
    Complete();
    // When the run breaks off between jobs a second message follows the first; pressing Convert
    // gave only the first.
    EXPECT_EQ(ui.shell.boxes, (QStringList{kNoGraph, "Error initializing DirectShow"}));
    EXPECT_EQ(ui.shell.boxTypes, std::vector<unsigned>(2, MB_OK | MB_ICONEXCLAMATION));
    // Only a has left the queue. b could not start and is still pending with c and d, so another
    // Convert can pick it up.
    EXPECT_EQ(dlg().m_nPending, 3);
    EXPECT_TRUE(Idle());

    // The same after a cancel.
    media.faults().graphCreate = false;
    ui.shell.Clear();
    ui.Click(IDOK);
    media.faults().graphCreate = true;
    ui.Click(IDC_CANCEL_JOB);
    EXPECT_EQ(ui.shell.boxes, (QStringList{kNoGraph, "Error initializing DirectShow"}));
    // This run began at b. The cancel ended b and took its row, and c, whose graph failed, keeps
    // its place.
    EXPECT_EQ(ui.PendingRows(), (QStringList{kNewItem, QString::fromStdString(dir / "c.avi"),
                                             QString::fromStdString(dir / "d.avi")}));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(media.LiveObjects(), 0);
}

TEST_F(EngineDialog, TheBarFollowsTheTrueFrameForAnyLength)
{
    struct Case {
        // Lengths on both sides of the 16-bit limits: 40,000 is past 32,767, and 70,000 cut to 16
        // bits would leave 70,000 - 65,536 = 4,464.
        LONGLONG duration;
        LONGLONG frame;
        int upper;
        int position;
    } cases[] = {
        {300, 150, 300, 150},
        {40000, 39999, 40000, 39999},  // would read empty from frame 32,768 on
        {70000, 69999, 70000, 69999},  // the range would be 4,464
    };
    QueueClips({"a", "b", "c"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        // Set before the job starts, because the bar's range is fixed by then. The first case
        // starts with the click and each later one when the previous job completes, hence three
        // clips for three cases.
        media.state().durationFrames = c.duration;
        if (&c == cases)
            ui.Click(IDOK);
        else
            Complete();
        int lower = -1, upper = -1;
        dlg().m_progress->GetRange(lower, upper);
        EXPECT_EQ(lower, 0);
        EXPECT_EQ(upper, c.upper);
        media.state().positionFrames = c.frame;
        ui.Tick(IDT_PROGRESS);
        EXPECT_EQ(dlg().m_progress->GetPos(), c.position);

        // A position the graph cannot tell leaves the bar where it is.
        media.faults().position = true;
        // A frame far from the last one, so the bar would visibly jump to 1 if the failed reading
        // were used anyway.
        media.state().positionFrames = 1;
        ui.Tick(IDT_PROGRESS);
        EXPECT_EQ(dlg().m_progress->GetPos(), c.position);
        media.faults().position = false;
    }
}

TEST_F(EngineDialog, TheRateIsReadWithTheLocalesSeparatorOrAFullStop)
{
    struct Case {
        QLocale::Language language;
        const char* text;
        // The value handed on for the text. English has no decimal comma, so "29,97" is read up to
        // the comma as 29, and an empty text sends 69.001.
        double sent;
    } cases[] = {
        {QLocale::German, "29,97", 29.97},
        {QLocale::German, "12.5", 12.5},
        {QLocale::English, "29,97", 29.0},
        {QLocale::English, "", 69.001},
    };
    // A default-constructed QLocale copies the current default. It is put back after the loop
    // because setDefault acts on the whole process and would reach later tests.
    const QLocale saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QLocale::setDefault(QLocale(c.language));
        // Emptied for each case, so the comparison below also proves that the rate was sent
        // exactly once.
        media.state().frameRates.clear();
        ui.AddJob(Input("a.avi"), Output("a.rvf"), c.text);
        ui.Click(IDOK);
        EXPECT_EQ(media.state().frameRates, std::vector<double>{c.sent});
        EXPECT_EQ(ui.Text(IDC_CUR_FPS), *c.text ? QString("FPS: ") + c.text : QString("FPS: Default"));
        Complete();
        EXPECT_EQ(dlg().m_results.last().m_strFrameRate, c.text) << "the text is kept as typed";
    }
    QLocale::setDefault(saved);
}

TEST_F(EngineDialog, TheQueueAndTheResultsCanChangeDuringARun)
{
    QueueClips({"a", "b"});
    ui.Click(IDOK);
    Complete();
    // a's result goes back to the end of the queue, a dropped file after it.
    ui.TakeBackResult(0);
    ASSERT_TRUE(dlg().m_results.isEmpty());
    ui.DropFiles({Input("dropped.avi")});
    // The running b counts as pending until it ends: b, a and the dropped file make 3.
    ASSERT_EQ(dlg().m_nPending, 3);

    Complete();  // b
    // Clearing the results in mid-run must not upset the run: the two jobs that follow are
    // recorded from the start of the emptied list.
    ui.ClearCompleted();
    EXPECT_TRUE(dlg().m_results.isEmpty());
    Complete();  // a again
    Complete();  // dropped

    const QStringList done{QString::fromStdString(dir / "a.avi"), QString::fromStdString(dir / "dropped.avi")};
    EXPECT_EQ(ui.DoneRows(), done);
    ASSERT_EQ(dlg().m_results.size(), 2);
    EXPECT_EQ(dlg().m_results[0].m_strInput, done[0]);
    // The output path survived the trip from the results back to the queue and through a second
    // run.
    EXPECT_EQ(dlg().m_results[0].m_strOutput, QString::fromStdString(dir / "a.rvf"));
    EXPECT_EQ(dlg().m_results[1].m_strInput, done[1]);
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone});
    EXPECT_EQ(ui.PendingRows(), QStringList{kNewItem});
}

TEST_F(EngineDialog, TenThousandJobsThatFailAtOnceRunToTheEndOnAFlatStack)
{
    constexpr int kJobs = 10000;
    const QString output = Output("out.rvf");
    for (int i = 0; i < kJobs; ++i) {
        // Fills the queue directly. The job goes in at m_nPending, before the extra last entry of
        // m_jobs, and the count and the list row must be raised with it so the three stay in step.
        dlg().m_jobs.insert(dlg().m_nPending, ConversionJob{QString::fromStdString(dir / "missing.avi"), output, {}});
        ++dlg().m_nPending;
        dlg().m_listPending->AddString(QString::fromStdString(dir / "missing.avi"));
    }

    ui.Click(IDOK);

    EXPECT_EQ(dlg().m_results.size(), kJobs);
    EXPECT_EQ(dlg().m_results.last().m_strComment, "File not found.");
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone + "\n10000 of 10000 conversions failed."});
    EXPECT_EQ(ui.PendingRows(), QStringList{kNewItem});
    EXPECT_TRUE(Idle());
    // A graph is made even for a job whose input is missing, so every failing job leaves one stack
    // sample with the fake.
    EXPECT_EQ(media.state().graphsCreated, kJobs);
    // Each job's graph is made at the same depth, not one level deeper.
    EXPECT_LT(media.state().shallowestStack - media.state().deepestStack, 4096u);
    EXPECT_EQ(ReadFile(dir / "out.rvf"), "earlier out.rvf");
}

// The close box works even while Quit is disabled. It must let go of the graph, here a paused one,
// and leave the earlier output file as it was.
TEST_F(EngineDialog, ClosingTheWindowDuringAConversionStopsItCleanly)
{
    QueueClips({"a", "b"});
    ui.Click(IDOK);
    ui.Click(IDC_PAUSE);

    // Escape and Enter do nothing while Quit and Convert are disabled.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg(), &press);
    }
    EXPECT_TRUE(dlg().isVisible());
    EXPECT_TRUE(ui.Running());
    // Still the one graph: Return did not press Convert a second time.
    EXPECT_EQ(media.state().graphsCreated, 1);

    dlg().close();  // the close box
    EXPECT_FALSE(dlg().isVisible());
    EXPECT_EQ(dlg().result(), QDialog::Rejected);
    EXPECT_TRUE(ui.GraphReleased());
    EXPECT_EQ(media.LiveObjects(), 0);
    // Only the pause stopped the graph: the close lets it go without
    // waiting for its streams, and the graph comes down as it goes.
    EXPECT_EQ(media.state().Count("Stop"), 1);
    EXPECT_FALSE(ui.Running());
    EXPECT_EQ(ReadFile(dir / "a.rvf"), "earlier a.rvf");
    // No tick reaches a released graph.
    ui.Tick(IDT_PROGRESS);
    ui.Tick(IDT_CLOCK);
}

}  // namespace

namespace {

// However far the last sample got, a job that completed shows the whole
// bar; one that failed keeps where it stopped.
TEST_F(EngineDialog, TheBarIsFullOnceAJobCompletes)
{
    struct Case {
        const char* name;
        LONGLONG duration;
        bool completes;
        int upper;
        int position;
    } cases[] = {
        {"completed", 300, true, 300, 300},
        {"long", 70000, true, 70000, 70000},
        {"no length known", 0, true, 1, 1},
        {"failed", 300, false, 300, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueClips({"a"});
        // A length of 0 stands for one the graph cannot give. The bar then gets the range 0 to 1,
        // so it can still be shown full at 1.
        media.state().durationFrames = c.duration;
        // The sample is taken halfway, 150 of 300, so the jump to 300 on completion and the stay
        // at 150 on failure can be told apart.
        media.state().positionFrames = c.duration / 2;
        ui.Click(IDOK);
        ui.Tick(IDT_PROGRESS);
        if (c.completes) {
            Complete();
        } else {
            ASSERT_TRUE(media.Post(EC_ERRORABORT, E_FAIL, "Could not write to resource."));
            ui.ProcessEvents();
        }
        // Each case is a whole run of one job. The next case needs Convert enabled again, so there
        // is no use in going on without it.
        ASSERT_TRUE(Idle());
        int lower = -1, upper = -1;
        dlg().m_progress->GetRange(lower, upper);
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(dlg().m_progress->GetPos(), c.position);
    }
}

// The end of a run says how many of its jobs failed, in the same box; a
// cancel is the user's own choice, not a failure.
TEST_F(EngineDialog, TheEndOfARunSaysHowManyFailed)
{
    QueueClips({"a", "b", "c"});
    ui.AddJob(QString::fromStdString(dir / "missing.avi"), Output("m.rvf"));
    ui.Click(IDOK);
    Complete();
    ui.Click(IDC_CANCEL_JOB);
    // This ends c, after which the missing input fails at once and closes the run. With a
    // completed and b canceled, that makes 2 of 4.
    ASSERT_TRUE(media.Post(EC_ERRORABORT, E_FAIL, "Could not write to resource."));
    ui.ProcessEvents();
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone + "\n2 of 4 conversions failed."});

    // The count is of this run only.
    ui.shell.Clear();
    QueueClips({"d"});
    ui.Click(IDOK);
    Complete();
    EXPECT_EQ(ui.shell.boxes, QStringList{kAllDone});
}

// A rate the writer would refuse is said when the job is added or updated,
// with the rates it takes, and nothing is queued; the fields keep it.
TEST_F(EngineDialog, ARefusedRateIsSaidWhenTheJobIsAddedOrUpdated)
{
    const QString refused100 =
        "The frame rate 100 cannot be written: choose a rate above 0 and at most 70 frames per second.";
    const QString refused0 =
        "The frame rate 0 cannot be written: choose a rate above 0 and at most 70 frames per second.";
    // Both ends of the range are tried: 70 is taken and 70.5 refused, 0.5 is taken and 0 refused.
    // The box quotes the number as read, so "0." appears as 0, and an empty rate is taken as the
    // default.
    struct Case {
        const char* rate;
        QString box;  // empty: taken
    } cases[] = {
        {"100", refused100}, {"0.", refused0}, {"0", refused0}, {"70.5", QString(refused100).replace("100", "70.5")},
        {"70", {}},          {"0.5", {}},      {"", {}},
    };
    const QString input = Input("a.avi");
    const QString output = QString::fromStdString(dir / "a.rvf");
    // The job at rate 25 stays first in the queue throughout and is the one the refused updates
    // are tried on.
    ui.AddJob(input, output, "25");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ui.shell.Clear();
        const int pending = dlg().m_nPending;
        dlg().m_editInput->setText(input);
        dlg().m_editOutput->setText(output);
        dlg().m_editFrameRate->setText(c.rate);
        ui.Click(IDC_ADD);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(ui.shell.boxes.isEmpty());
            EXPECT_EQ(dlg().m_nPending, pending + 1);
            // A taken rate has been added to the queue by now; the checks below are for refusals
            // only.
            continue;
        }
        EXPECT_EQ(ui.shell.boxes, QStringList{c.box});
        EXPECT_EQ(ui.shell.boxTypes, std::vector<unsigned>{MB_OK | MB_ICONEXCLAMATION});
        EXPECT_EQ(dlg().m_nPending, pending);
        EXPECT_EQ(dlg().m_editFrameRate->text(), c.rate) << "the rate stays to be mended";
        EXPECT_EQ(dlg().m_editInput->text(), input);

        // Update of a queued job refuses it alike and keeps the job as it was.
        ui.shell.Clear();
        // List row 1 is m_jobs[0], since row 0 is the kNewItem row.
        dlg().m_listPending->SetCurSel(1);
        dlg().m_editFrameRate->setText(c.rate);
        ui.Click(IDC_UPDATE);
        EXPECT_EQ(ui.shell.boxes, QStringList{c.box});
        EXPECT_EQ(dlg().m_jobs[0].m_strFrameRate, "25");
    }
}

}  // namespace
