// The seam to the desktop's dialogs: the real boxes and choosers it shows,
// the filter lists it hands them, and the scripted stand-in tests use.
#include "tests/support/scripted_shell.h"
#include "ui/file_filters.h"
#include "ui/shell_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `act` on the first modal dialog of type T once it is up.
template <class T>
void WhenModalIsUp(std::function<void(T*)> act)
{
    // A modal dialog keeps its caller waiting in an event loop of its own. The action therefore
    // has to be arranged before the dialog opens, and the timer goes on firing inside that loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // The cast gives null while no modal window is up or one of another type is, and the timer
        // then simply tries again.
        T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // The timer is stopped before the action runs, because an action that waits runs the event
        // loop again and would otherwise be started a second time. Deletion is put off since the
        // timer is still sending its signal.
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

constexpr QMessageBox::StandardButtons kAllButtons =
    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll;

// The type is what the caller passes, icon and buttons are what the box must show for it, pressed
// is the button the test clicks and answer is the identifier that must come back.
struct BoxCase {
    unsigned type;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton pressed;
    int answer;
};

TEST(DesktopMessageBox, ShowsCaptionIconAndButtonsAndReturnsThePressedOne)
{
    // The first row passes no icon and still expects the warning sign, since a box with only OK
    // gets the exclamation by default. The last three rows differ only in the button pressed, so
    // they show that the single answers and the answers for all stay apart.
    const BoxCase cases[] = {
        {MB_OK, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, IDOK},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
         IDNO},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
         IDYES},
        {MB_OKCANCEL | MB_ICONHAND, QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Cancel, IDCANCEL},
        {MB_YESNOTOALL | MB_ICONQUESTION, QMessageBox::Question, kAllButtons, QMessageBox::YesToAll, IDYESTOALL},
        {MB_YESNOTOALL | MB_ICONQUESTION, QMessageBox::Question, kAllButtons, QMessageBox::NoToAll, IDNOTOALL},
        {MB_YESNOTOALL | MB_ICONQUESTION, QMessageBox::Question, kAllButtons, QMessageBox::No, IDNO},
    };
    for (const BoxCase& c : cases) {
        QString seenTitle, seenText;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons seenButtons;
        // The values are read inside the dialog's loop, while AfxMessageBox below is still
        // waiting, so the locals captured by reference are alive. The click at the end is what
        // lets that call return.
        WhenModalIsUp<QMessageBox>([&](QMessageBox* box) {
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            seenButtons = box->standardButtons();
            box->button(c.pressed)->click();
        });
        // The name contains tags, and the text read from the box must be the same string, neither
        // escaped nor stripped.
        EXPECT_EQ(AfxMessageBox("Overwrite file?\n/v/<b>a</b>.rvf", c.type), c.answer);
        EXPECT_EQ(seenTitle, AppTitle());
        EXPECT_EQ(seenText, "Overwrite file?\n/v/<b>a</b>.rvf");
        EXPECT_EQ(seenIcon, c.icon) << c.type;
        EXPECT_EQ(seenButtons, c.buttons) << c.type;
    }
}

// Escape on a box with two No buttons means the plain No: never one answer
// for every file.
TEST(DesktopMessageBox, EscapeOnAYesNoToAllBoxIsNo)
{
    WhenModalIsUp<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(AfxMessageBox("Overwrite file?\n/v/a.rvf", MB_YESNOTOALL | MB_ICONQUESTION), IDNO);
}

TEST(BoxType, AnOkOnlyBoxWithoutIconGetsTheExclamation)
{
    EXPECT_EQ(EffectiveBoxType(MB_OK), MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(EffectiveBoxType(MB_OK | MB_ICONASTERISK), MB_OK | MB_ICONASTERISK);
    // A box with other buttons than OK gets no icon added.
    EXPECT_EQ(EffectiveBoxType(MB_YESNO), MB_YESNO);
    EXPECT_EQ(EffectiveBoxType(MB_YESNO | MB_ICONQUESTION), MB_YESNO | MB_ICONQUESTION);
}

TEST(NameFilters, KeepTheLabelsAndMakeStarDotStarMatchEveryName)
{
    // The label already has its pattern in parentheses and Qt's pattern list is appended behind
    // it, so the pattern appears twice. Qt would take *.* literally and ask for a dot in the name,
    // which is why it becomes a plain star.
    EXPECT_EQ(QtNameFilters(kSaveFileFilter),
              (QStringList{"Rockbox video files (*.rvf) (*.rvf)", "All files (*.*) (*)"}));
    const QStringList open = QtNameFilters(kOpenFileFilter);
    ASSERT_EQ(open.size(), 2);
    EXPECT_TRUE(open[0].startsWith("Supported Files (*.avi *.mpeg *.mpg *.wmv *.asf *.mp4"));
    // Each extension is looked for with a blank in front and a blank or the closing parenthesis
    // behind it, so a longer extension that merely begins with the same letters does not count.
    for (const char* ext : {"mp4", "m4v", "mkv", "mov", "webm", "ogv", "flv", "ts", "vob", "3gp"})
        EXPECT_TRUE(open[0].contains(QStringLiteral(" *.") + ext + u' ') || open[0].endsWith(QStringLiteral(" *.") + ext + u')'))
            << ext;
    EXPECT_EQ(open[1], "All files (*.*) (*)");
    // The empty pattern between the two semicolons of A is dropped, and B, which has no pattern at
    // all, is left out with its label.
    EXPECT_EQ(QtNameFilters("A|*.a;;*.b|B||"), (QStringList{"A (*.a *.b)"}));
    EXPECT_TRUE(QtNameFilters("").isEmpty());
}

// What the chooser lists in its folder under its current filter.
QStringList ListedNames(QFileDialog* dialog, const QString& folder)
{
    // Qt's own chooser holds its folder in this model. A chooser without one gives an empty list,
    // which the comparisons in the test below then reject.
    auto* model = dialog->findChild<QFileSystemModel*>();
    QStringList names;
    if (!model)
        return names;
    const QModelIndex parent = model->index(folder);
    // The model reads the folder in the background, so its rows arrive some time after the index
    // is asked for. The result of the wait is dropped because the caller compares the names
    // anyway.
    static_cast<void>(QTest::qWaitFor([&] { return model->rowCount(parent) > 0; }, 3000));
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // The model may keep names that the filter excludes as disabled rows, so only enabled ones
        // count as listed.
        if (model->flags(index) & Qt::ItemIsEnabled)
            names.append(model->fileName(index));
    }
    names.sort();
    return names;
}

TEST(DesktopFileChooser, SupportedFilesListsVideoAndAllFilesListsEveryName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The five names cover the edge cases: "clip" has no dot at all, "old.AVI" shows that case
    // does not matter, and "notes.txt" must appear under the second filter only.
    for (const char* name : {"clip", "movie.mkv", "old.AVI", "notes.txt", "show.webm"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList supported, all, labels;
    WhenModalIsUp<QFileDialog>([&](QFileDialog* dialog) {
        labels = dialog->nameFilters();
        dialog->setDirectory(folder.path());
        supported = ListedNames(dialog, folder.path());
        dialog->selectNameFilter(dialog->nameFilters().at(1));
        // Changing the filter may take effect with a delay, so the test waits until all five names
        // are there before it records them.
        static_cast<void>(QTest::qWaitFor([&] { return ListedNames(dialog, folder.path()).size() == 5; }, 3000));
        all = ListedNames(dialog, folder.path());
        // Rejecting ends DoModal with IDCANCEL, and the path must then stay empty.
        dialog->reject();
    });
    CFileDialog chooser(true, "avi", {}, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, kOpenFileFilter);
    EXPECT_EQ(chooser.DoModal(), IDCANCEL);
    EXPECT_EQ(chooser.GetPathName(), QString());
    EXPECT_EQ(labels, QtNameFilters(kOpenFileFilter));
    EXPECT_EQ(supported, (QStringList{"movie.mkv", "old.AVI", "show.webm"}));
    EXPECT_EQ(all, (QStringList{"clip", "movie.mkv", "notes.txt", "old.AVI", "show.webm"}));
}

TEST(DesktopFileChooser, SaveAddsTheDefaultExtensionAndReturnsTheFullPath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    WhenModalIsUp<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), "rvf");
        // The overwrite prompt was requested, so the option that suppresses Qt's own question must
        // be off.
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        dialog->setDirectory(folder.path());
        dialog->selectFile("clip");
        // QFileDialog declares accept as protected, so the call goes through QDialog. As the
        // function is virtual, the chooser's version still runs, and the missing suffix is added:
        // "clip" becomes "clip.rvf".
        static_cast<QDialog*>(dialog)->accept();  // as the chooser's own Save button does
    });
    CFileDialog chooser(false, "rvf", {}, OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                        kSaveFileFilter);
    ASSERT_EQ(chooser.DoModal(), IDOK);
    EXPECT_EQ(chooser.GetPathName(), QDir(folder.path()).filePath("clip.rvf"));
}

TEST(ScriptedShell, RecordsAndAnswersInOrderThenGivesWayToThePreviousOne)
{
    // The address of the shell in force is kept, so the test can show after the inner scope that
    // the same one is back.
    ShellDialogs* before = &ShellDialogs::Current();
    {
        ScriptedShell shell;
        EXPECT_EQ(&ShellDialogs::Current(), &shell);
        bool ranWhileOpen = false;
        // Only one answer is prepared for two boxes. The first box uses it up and runs the
        // callback while it is open; the second finds none and returns IDOK.
        shell.AnswerBox(IDNO, [&] { ranWhileOpen = true; });
        shell.ChooseFile("/v/a.avi");
        EXPECT_EQ(AfxMessageBox("Overwrite file?", MB_YESNO | MB_ICONQUESTION), IDNO);
        EXPECT_TRUE(ranWhileOpen);
        EXPECT_EQ(AfxMessageBox("All conversions completed"), IDOK);
        CFileDialog chooser(true);
        EXPECT_EQ(chooser.DoModal(), IDOK);
        EXPECT_EQ(chooser.GetPathName(), "/v/a.avi");
        ASSERT_EQ(shell.Boxes().size(), 2u);
        // The second box was asked for without a type, so the record shows that the shell receives
        // the type with the exclamation already added.
        EXPECT_EQ(shell.Boxes()[1].type, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(shell.BoxTexts(), (QStringList{"Overwrite file?", "All conversions completed"}));
        EXPECT_EQ(shell.UnusedAnswers(), 0u);
    }
    EXPECT_EQ(&ShellDialogs::Current(), before);
}

}  // namespace
