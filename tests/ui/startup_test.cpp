// The window as it opens, the media framework's start and end around it,
// and the application object's run.
#include "app/com_startup.h"
#include "app/converter_app.h"
#include "app/version.h"
#include "tests/support/dialog_fixture.h"
#include "ui/color_label.h"
#include "ui/numeric_edit.h"
#include "ui/resource.h"
#include "ui/static_text.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using StartupWindow = DialogTest;

TEST_F(StartupWindow, OpensIdleWithOneNewItemRowAndEmptyPanels)
{
    EXPECT_EQ(CConverterDlg::kNewItemRow, QStringLiteral("            <--New Item-->"));
    EXPECT_EQ(Rows(dlg->m_listPending), QStringList{CConverterDlg::kNewItemRow});
    EXPECT_EQ(dlg->m_nPending, 0);
    // The new-item row has an empty job of its own, so the job list has one entry while the number
    // of pending jobs is 0.
    EXPECT_EQ(dlg->m_jobs, QList<ConversionJob>{ConversionJob{}});
    EXPECT_TRUE(dlg->m_results.isEmpty());
    EXPECT_EQ(dlg->m_listDone->GetCount(), 0);

    // The two panels spell their placeholder differently, "No info" here and "No Info" in the
    // current one, and the comparison is sensitive to case.
    EXPECT_EQ(dlg->m_stDoneIn->text(), "No info");
    EXPECT_EQ(dlg->m_stCurIn->text(), "No Info");
    // The element type is spelled out because the list mixes two label classes, from which no
    // common type could be deduced.
    for (QLabel* line : std::initializer_list<QLabel*>{dlg->m_stDoneOut, dlg->m_stDoneFps, dlg->m_stDoneElapsed,
                                                       dlg->m_labelDoneComment, dlg->m_stCurOut, dlg->m_stCurFps,
                                                       dlg->m_stCurElapsed})
        EXPECT_EQ(line->text(), QString()) << line->objectName().toStdString();
    for (QLineEdit* field : {dlg->m_editInput, dlg->m_editOutput, static_cast<QLineEdit*>(dlg->m_editFrameRate)})
        EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(dlg->m_btnPause->text(), "Pause");
    EXPECT_EQ(dlg->windowTitle(), "Movlark Converter");

    EXPECT_EQ(dlg->m_nCurrent, 0);
    EXPECT_FALSE(dlg->m_bSingleJob || dlg->m_bPaused || dlg->m_bHalt);
    EXPECT_TRUE(dlg->m_strStatus.isEmpty());
    EXPECT_EQ(dlg->m_nClockTimer + dlg->m_nProgressTimer, 0u);
    EXPECT_EQ(dlg->m_nSeconds + dlg->m_nMinutes + dlg->m_nHours, 0);
    EXPECT_EQ(dlg->m_llDuration, 0);
    EXPECT_EQ(dlg->m_pGraph, nullptr);
    EXPECT_EQ(dlg->m_pControl, nullptr);
    EXPECT_EQ(dlg->m_pEvent, nullptr);
    EXPECT_EQ(dlg->m_pSeeking, nullptr);
    // A failed start of the media framework would have shown a box, so an empty record also means
    // that the start went well.
    EXPECT_TRUE(shell.Boxes().empty());
}

struct EnabledCase {
    int id;
    bool idle;  // enabled in the idle set
    bool busy;  // enabled in the busy set
};

// Six controls work only when idle, three only when busy, and eight in both sets, among them the
// input fields and the clear buttons. A new control that the switch affects needs a row here.
constexpr EnabledCase kControlSets[] = {
    {IDC_ADD, true, false},           {IDC_REMOVE, true, false},        {IDC_UPDATE, true, false},
    {IDOK, true, false},              {IDCANCEL, true, false},          {IDC_CANCEL_JOB, false, true},
    {IDC_HALT, false, true},          {IDC_PAUSE, false, true},         {IDC_PENDING_LIST, true, false},
    {IDC_BROWSE_INPUT, true, true},   {IDC_BROWSE_OUTPUT, true, true},  {IDC_INPUT, true, true},
    {IDC_OUTPUT, true, true},         {IDC_FRAMERATE, true, true},      {IDC_DONE_LIST, true, true},
    {IDC_CLEAR_ALL, true, true},      {IDC_CLEAR_COMPLETE, true, true},
};

TEST_F(StartupWindow, ControlSetsSwitchExactlyTheQueueAndRunControls)
{
    // The window is tested before any switch, since it must open in the idle set. The third pass
    // shows that going busy and back leaves no control in the wrong state.
    for (const EnabledCase& c : kControlSets)
        EXPECT_EQ(Item(c.id)->isEnabled(), c.idle) << "idle " << c.id;
    DialogTestAccess::EnableQueueControls(*dlg, false);
    for (const EnabledCase& c : kControlSets)
        EXPECT_EQ(Item(c.id)->isEnabled(), c.busy) << "busy " << c.id;
    EXPECT_EQ(dlg->m_btnPause->text(), "Pause");
    DialogTestAccess::EnableQueueControls(*dlg, true);
    for (const EnabledCase& c : kControlSets)
        EXPECT_EQ(Item(c.id)->isEnabled(), c.idle) << "idle again " << c.id;
}

TEST_F(StartupWindow, PanelResetsUseTheirOwnWordingAndLeaveTheProgressBar)
{
    // The lines are filled first, because most are empty in a fresh window and a reset that missed
    // one would go unnoticed.
    for (CStaticText* line : {dlg->m_stDoneIn, dlg->m_stDoneOut, dlg->m_stDoneFps, dlg->m_stDoneElapsed,
                              dlg->m_stCurIn, dlg->m_stCurOut, dlg->m_stCurFps, dlg->m_stCurElapsed})
        line->setText("something");
    dlg->m_labelDoneComment->setText("comment");
    DialogTestAccess::ResetDoneDisplay(*dlg);
    EXPECT_EQ(dlg->m_stDoneIn->text(), "No info");
    // The joined text is empty only if each of the four parts is, so one comparison covers them
    // all.
    EXPECT_EQ(dlg->m_stDoneOut->text() + dlg->m_stDoneFps->text() + dlg->m_stDoneElapsed->text() +
                  dlg->m_labelDoneComment->text(),
              QString());
    // Resetting the completed panel must not touch the current one, which still holds the text set
    // above.
    EXPECT_EQ(dlg->m_stCurIn->text(), "something");

    DialogTestAccess::ResetCurrentDisplay(*dlg);
    EXPECT_EQ(dlg->m_stCurIn->text(), "No Info");
    EXPECT_EQ(dlg->m_stCurOut->text() + dlg->m_stCurFps->text() + dlg->m_stCurElapsed->text(), QString());
}

// ---- The media framework's start --------------------------------------------

struct ComCalls {
    // The startup table takes plain functions, which carry no object, so the result to return and
    // the two counters have to be static. They are shared by all the tests that use them and are
    // reset by FakeComStartup.
    static inline HRESULT startResult = S_OK;
    static inline int starts = 0;
    static inline int ends = 0;
    static HRESULT Start(void*)
    {
        ++starts;
        return startResult;
    }
    static void End() { ++ends; }
};

// Replaces the global startup table for as long as the object lives and puts the saved one back at
// the end. The tests declare it before the window or the application, so it is in place when the
// framework is started and is destroyed after them.
class FakeComStartup {
public:
    // The member initialiser copies the table before the body overwrites it; saving it any later
    // would keep the fake one.
    explicit FakeComStartup(HRESULT result) : m_saved(TheComStartup())
    {
        ComCalls::startResult = result;
        ComCalls::starts = ComCalls::ends = 0;
        TheComStartup() = {&ComCalls::Start, &ComCalls::End};
    }
    ~FakeComStartup() { TheComStartup() = m_saved; }

private:
    ComStartup m_saved;
};

struct ComStartCase {
    const char* name;
    HRESULT result;
    bool boxShown;
};

class ComStart : public ::testing::TestWithParam<ComStartCase> {};

TEST_P(ComStart, OnlyAFailureShowsTheBoxAndTheWindowOpensAnyway)
{
    const FakeComStartup fake(GetParam().result);
    ScriptedShell shell;
    CConverterDlg dlg;
    dlg.Create();
    dlg.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Opening the window starts the framework exactly once, whatever the start returns.
    EXPECT_EQ(ComCalls::starts, 1);
    // S_FALSE is a success code which reports that the framework was already started, so it shows
    // no box, just as S_OK does.
    if (!GetParam().boxShown) {
        EXPECT_TRUE(shell.Boxes().empty());
        return;
    }
    ASSERT_EQ(shell.Boxes().size(), 1u);
    const ShownBox& box = shell.Boxes().front();
    EXPECT_EQ(box.text, "COM creation error.  No files can be converted.");
    EXPECT_EQ(box.Buttons(), MB_OK);
    EXPECT_EQ(box.Icon(), MB_ICONEXCLAMATION);
    EXPECT_EQ(box.caption, AppTitle());
    // After a failure the queue can still be edited: the window is in its idle set although
    // nothing can be converted.
    EXPECT_TRUE(dlg.m_listPending->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Results, ComStart,
                         ::testing::Values(ComStartCase{"Ok", S_OK, false}, ComStartCase{"AlreadyStarted", S_FALSE, false},
                                           ComStartCase{"Failed", E_FAIL, true},
                                           ComStartCase{"OutOfMemory", E_OUTOFMEMORY, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppTitle, IsTheExecutablesNameWithoutExtension)
{
    // Only the last suffix is removed, so an executable called "tool.test.exe" would give
    // "tool.test".
    EXPECT_EQ(AppTitle(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    EXPECT_FALSE(AppTitle().isEmpty());
}

// ---- The application's run ----------------------------------------------------

// Presses Quit on the modal main window once it is up.
void QuitOnceOpen(CConverterApp& app, bool& sawMainWindow)
{
    // InitInstance returns only after the window has ended, so the click on the quit button has to
    // come from a timer that was started beforehand.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, &app, &sawMainWindow] {
        auto* window = qobject_cast<CConverterDlg*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        // This is recorded while the window is still open: the application must already point to
        // it, and the framework must not have been ended yet. The flag belongs to the caller,
        // which waits in InitInstance meanwhile.
        sawMainWindow = app.m_pMainWnd == window && ComCalls::ends == 0;
        poll->stop();
        poll->deleteLater();
        QTest::mouseClick(window->GetDlgItem(IDCANCEL), Qt::LeftButton);
    });
    poll->start();
}

class ApplicationRun : public ::testing::TestWithParam<HRESULT> {};

TEST_P(ApplicationRun, QuitEndsTheWindowThenTheFrameworkOnce)
{
    const FakeComStartup fake(GetParam());
    ScriptedShell shell;
    CConverterApp app;
    bool sawMainWindow = false;
    QuitOnceOpen(app, sawMainWindow);
    // False is the normal result here: by MFC's convention it tells the framework to exit and not
    // to enter a message loop, as the modal window has already done its work.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(sawMainWindow);
    EXPECT_EQ(ComCalls::starts, 1);
    // The end is expected once for both parameters, so it is called even after a start that
    // failed.
    EXPECT_EQ(ComCalls::ends, 1);
    // The window is gone after the run, so the application must not keep a pointer to it.
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(shell.Boxes().size(), FAILED(GetParam()) ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(StartResults, ApplicationRun, ::testing::Values(S_OK, E_FAIL),
                         [](const auto& info) { return std::string(FAILED(info.param) ? "Failed" : "Ok"); });

// The files of the command line are queued as a drop is, questions and
// all, before the window shows.
TEST(ApplicationRunWithFiles, QueuesTheFilesAsADropThenShowsTheWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The output name for b.avi is already taken on disk, so the second file alone raises the
    // overwrite question.
    QFile taken(dir.filePath("b.rvf"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    const FakeComStartup fake(S_OK);
    ScriptedShell shell;
    // The flag starts as true and only the callback can set it to false, so a question that was
    // never asked fails the test too.
    bool windowShownDuringQuestion = true;
    // The callback runs while the question is open. No modal window may be up at that moment,
    // which shows that the files are queued before the main window appears. The answer No then
    // keeps b.avi out of the queue.
    shell.AnswerBox(IDNO, [&] {
        windowShownDuringQuestion = QApplication::activeModalWidget() != nullptr;
    });
    CConverterApp app;
    app.m_files = {dir.filePath("a.avi"), dir.filePath("b.avi"), dir.filePath("c.avi")};
    QStringList queued;
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, &queued] {
        auto* window = qobject_cast<CConverterDlg*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        // The jobs are copied before the quit click, since the window can no longer be read once
        // InitInstance has returned.
        for (const ConversionJob& job : window->m_jobs)
            queued.append(job.m_strInput + " -> " + job.m_strOutput);
        QTest::mouseClick(window->GetDlgItem(IDCANCEL), Qt::LeftButton);
    });
    poll->start();
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(shell.BoxTexts(), QStringList{"Overwrite file?\n" + dir.filePath("b.rvf")});
    EXPECT_FALSE(windowShownDuringQuestion);
    // a.avi and c.avi are queued in the order given, each with its extension replaced, and b.avi
    // is missing because of the No. The last entry, with both names empty, is the job of the
    // new-item row.
    EXPECT_EQ(queued, (QStringList{dir.filePath("a.avi") + " -> " + dir.filePath("a.rvf"),
                                   dir.filePath("c.avi") + " -> " + dir.filePath("c.rvf"), " -> "}));
}

TEST(ApplicationMetadata, NamesTheProductAndItsVersion)
{
    // The names are stored in Qt's static application state, so they stay set for tests that run
    // later in the same process.
    SetApplicationMetadata();
    EXPECT_EQ(QCoreApplication::applicationName(), "Movlark");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "1.0.2");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "org.movlark.converter");
    // The file version has four parts and the version text three, so the two have to be kept in
    // step by hand. The array is copied into a vector so that its elements are compared and not
    // its address.
    EXPECT_EQ(std::vector<int>(std::begin(version::kFileVersion), std::end(version::kFileVersion)),
              (std::vector<int>{1, 0, 0, 2}));
    EXPECT_STREQ(version::kFileDescription, "Movlark Converter");
}

}  // namespace
