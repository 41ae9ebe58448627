// The main window: one fixed-size dialog that owns everything the program
// keeps — the controls, the queue and its results, the run's counters and
// flags, the clock, and the interfaces of the current filter graph.
//
// Threads: everything here runs on the user-interface thread. The one
// exception is PostGraphNotify, which the filter graph calls from its own
// streaming threads; it only posts an event, which the dialog turns into a
// call of OnGraphNotify on the user-interface thread.
//
// Access: the state members are public, as they are bound and read directly
// by every part of the program. The handlers and helpers are protected; the
// engine's code defines some of them (engine/*.cpp), and tests reach them
// through a class of their own named DialogTestAccess, which is a friend.
#pragma once

#include "engine/input_lengths.h"
#include "engine/stall_watchdog.h"
#include "platform/com/dshow.h"
#include "queue/conversion_records.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class CColorLabel;
class CListBox;
class CNumericEdit;
class CProgressCtrl;
class CStaticText;
class QLineEdit;
class QPushButton;

using UINT_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

// The private notification that the filter graph posts, and the two timers.
constexpr uint32_t WM_GRAPHNOTIFY = 0x8101;
constexpr UINT_PTR IDT_CLOCK = 0x8102;     // every 1000 ms: the elapsed-time clock
constexpr UINT_PTR IDT_PROGRESS = 0x8103;  // every 250 ms: the progress bar

// Why a job could not be started; each code has a fixed message that
// becomes part of the job's comment.
enum FailureCode : int {
    FAIL_MUX_CREATE = 2,
    FAIL_SOURCE_ADD = 3,
    FAIL_MUX_ADD = 4,
    FAIL_SINK_INTERFACE = 5,
    FAIL_MUX_INTERFACE = 6,
    FAIL_RENDER = 7,
    FAIL_RUN = 8,
    FAIL_LAME_MISSING = 9,
    FAIL_INPUT_MISSING = 10,
    FAIL_OUTPUT_DIR = 11,
    FAIL_OUTPUT_IS_INPUT = 12,
    FAIL_OUTPUT_NOT_A_FILE = 13,
};

class CConverterDlg : public QDialog, public INotifyWindow {
    Q_OBJECT

public:
    explicit CConverterDlg(QWidget* parent = nullptr);
    ~CConverterDlg() override;

    // Creates the window from its template, binds the controls and runs
    // OnInitDialog. DoModal does this first; tests call it to get a live
    // window without entering the modal loop. Does nothing the second time.
    void Create();
    // Creates the window and runs it modally until it ends (Quit).
    int DoModal();

    // Queues files as if they were dropped on the window: the files named
    // on the command line.
    void QueueFiles(const QStringList& paths) { OnDropFiles(paths); }

    // Called by the filter graph from any thread.
    void PostGraphNotify(uint32_t message, LONG_PTR instanceData) override;

    // The control with this identifier, null for none (or before Create).
    QWidget* GetDlgItem(int id) const;

    // Window timers: each tick calls OnTimer(id). SetTimer returns `id`, or 0
    // when no timer could be started; setting an id again restarts it.
    // KillTimer of 0 or of an id that is not set does nothing.
    uint32_t SetTimer(UINT_PTR id, unsigned elapseMs);
    bool KillTimer(UINT_PTR id);

    // ---- State ----------------------------------------------------------
    QIcon m_hIcon;                         // the application icon
    QLineEdit* m_editInput = nullptr;      // IDC_INPUT
    QLineEdit* m_editOutput = nullptr;     // IDC_OUTPUT
    CNumericEdit* m_editFrameRate = nullptr;  // IDC_FRAMERATE
    CListBox* m_listPending = nullptr;     // IDC_PENDING_LIST; row 0 is the new-item row
    CListBox* m_listDone = nullptr;        // IDC_DONE_LIST
    CStaticText* m_stDoneIn = nullptr;     // "Completed Conversion" panel
    CStaticText* m_stDoneOut = nullptr;
    CStaticText* m_stDoneFps = nullptr;
    CColorLabel* m_labelDoneComment = nullptr;
    CStaticText* m_stDoneElapsed = nullptr;
    CStaticText* m_stCurIn = nullptr;      // "Most Recent/Current Conversion" panel
    CStaticText* m_stCurOut = nullptr;
    CStaticText* m_stCurFps = nullptr;
    CStaticText* m_stCurElapsed = nullptr;  // its text is also a finished job's elapsed time
    QPushButton* m_btnPause = nullptr;     // IDC_PAUSE, "Pause"/"Resume"
    CProgressCtrl* m_progress = nullptr;   // IDC_PROGRESS

    QList<ConversionJob> m_jobs;           // pending jobs in list order, then one empty job
    QList<ConversionResult> m_results;     // in the order of the results list
    int32_t m_nPending = 0;
    int32_t m_nCurrent = 0;                // index in m_jobs of the running job
    bool m_bSingleJob = false;
    bool m_bPaused = false;
    bool m_bHalt = false;
    QString m_strStatus;                   // comment gathered for the running job
    uint32_t m_nClockTimer = 0;            // what SetTimer returned for IDT_CLOCK
    uint32_t m_nProgressTimer = 0;         // ... and for IDT_PROGRESS
    int32_t m_nSeconds = 0;
    int32_t m_nMinutes = 0;
    int32_t m_nHours = 0;
    int64_t m_llDuration = 0;              // of the running input, in frames
    engine::InputLengths m_inputLengths;   // ... and what it says it holds, for telling what was lost
    int64_t m_llRunningMs = 0;             // the running job's time, as its progress samples count it
    engine::StallWatchdog m_watchdog;      // ends a job whose position stands still
    int32_t m_nRunEnded = 0;               // jobs ended in this run of the whole queue
    int32_t m_nRunFailed = 0;              // ... and of those, the ones that failed
    IGraphBuilder* m_pGraph = nullptr;     // the current graph, one reference each
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvent = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;

    // The row that the pending list always starts with.
    static const QString kNewItemRow;

protected:
    friend class DialogTestAccess;

    // ---- Start-up --------------------------------------------------------
    void DoDataExchange();
    bool OnInitDialog();

    // ---- Window (routed from Qt's events) --------------------------------
    void OnPaint();
    QIcon OnQueryDragIcon() const;

    // ---- Control sets and panel resets -----------------------------------
    void EnableQueueControls(bool idle);
    void ResetDoneDisplay();
    void ResetCurrentDisplay();

    // ---- Queue commands --------------------------------------------------
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnAddJob();
    void OnRemoveJob();
    void OnUpdateJob();
    void OnSelchangePending();
    void OnDropFiles(const QStringList& names);
    void OnSelchangeDone();
    void OnDblclkDone();
    void OnClearAll();
    void OnClearComplete();

    // ---- Conversion engine (defined in engine/) --------------------------
    void OnConvert();
    void OnDblclkPending();
    LRESULT OnGraphNotify(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    void OnCancelJob();
    void OnPauseResume();
    void OnHalt();
    // The window is about to end (Quit, Escape or the close box): a running
    // conversion must be stopped and cleaned up first.
    void OnCloseWindow();

    bool CreateGraph();
    bool StartJob(ConversionJob job);
    void RecordFailure(FailureCode code);
    // Lets go of the graph. When its streams may still run (a cancel, a
    // close, a failure mid-stream) they are not waited for here: the graph
    // stops and comes down on a thread of its own, its unfinished file
    // removed there.
    bool ReleaseGraph(bool streamsMayRun = false);
    void FinishJob(bool failed);
    // Stops the running job's stream and ends the job as failed, with
    // "Conversion failed: " and `reason`.
    void FailRunningJob(const QString& reason);
    // What every ended job goes through, finished or cancelled: stores its
    // result with `comment`, takes it out of the queue and goes on with the
    // next one or back to idle; `singleJobBox` is the box shown when only
    // one chosen job was run.
    void EndJob(const QString& comment, bool failed, const char* singleJobBox);
    void RunTimers(bool start);
    void ShowCurrentJob();

    // ---- Qt events --------------------------------------------------------
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void reject() override;
    void accept() override;

private:
    // The one place where signals of the controls meet their handlers.
    void ConnectMessageMap();
    // Issues a command the way the dialog manager does for Enter and Escape:
    // only while its button is enabled.
    void SendDialogCommand(int id);

    QHash<int, QWidget*> m_controls;       // by identifier, only those not -1
    QHash<int, UINT_PTR> m_timerIds;       // Qt's timer id -> ours
    bool m_bCreated = false;
};
