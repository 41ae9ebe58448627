// Files dropped on the window from a file manager.
#include "tests/support/dialog_fixture.h"
#include "ui/numeric_edit.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// Drops names or URLs on the dialog and compares its job list, its pending count and the rows of
// its list box. Existing outputs are real files that a test makes in a temporary directory, which
// is new for each test. Answers to message boxes have to be lined up in the shell before the drop,
// because the questions come up during it. The job list ends with a blank job beyond the pending
// count, and the rows begin with the new-item row, so job i stands in row i + 1.
class FileDrops : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running on paths into a directory that
        // could not be made.
        ASSERT_TRUE(dir.isValid());
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Leaves an empty file, closed when the QFile goes out of scope. ASSERT_TRUE needs a function
    // returning void, and ends only this helper, not the calling test.
    void MakeFile(const QString& name) const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir dir;
};

TEST_F(FileDrops, EachDroppedFileBecomesAJobWithADerivedOutput)
{
    dlg->m_editInput->setText("typed.avi");
    DropFiles({Path("one.avi"), Path("two.mkv"), Path("three")});
    EXPECT_TRUE(dropAccepted);
    EXPECT_EQ(dlg->m_nPending, 3);
    // "three" has no extension, so .rvf is appended. The last entry is the blank job that follows
    // the pending ones.
    EXPECT_EQ(dlg->m_jobs, (QList<ConversionJob>{{Path("one.avi"), Path("one.rvf"), ""},
                                                 {Path("two.mkv"), Path("two.rvf"), ""},
                                                 {Path("three"), Path("three.rvf"), ""},
                                                 {}}));
    EXPECT_EQ(Rows(dlg->m_listPending),
              (QStringList{CConverterDlg::kNewItemRow, Path("one.avi"), Path("two.mkv"), Path("three")}));
    EXPECT_EQ(dlg->m_editInput->text(), "typed.avi");
    EXPECT_TRUE(shell.Boxes().empty());
}

TEST_F(FileDrops, AnExistingOutputIsAskedAboutAndOnlyYesQueuesThatName)
{
    MakeFile("two.rvf");
    MakeFile("four.rvf");
    // Answers are used in order: No goes to two.rvf, Yes to four.rvf. The other two outputs do not
    // exist and use up no answer.
    shell.AnswerBox(IDNO);
    shell.AnswerBox(IDYES);
    // Selected beforehand so that the last check can tell whether the drop moved the selection.
    ClickRow(dlg->m_listPending, 0);
    DropFiles({Path("one.avi"), Path("two.avi"), Path("three.avi"), Path("four.avi")});
    EXPECT_EQ(shell.BoxTexts(),
              (QStringList{"Overwrite file?\n" + Path("two.rvf"), "Overwrite file?\n" + Path("four.rvf")}));
    EXPECT_EQ(shell.Boxes()[1].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(Rows(dlg->m_listPending),
              (QStringList{CConverterDlg::kNewItemRow, Path("one.avi"), Path("three.avi"), Path("four.avi")}));
    EXPECT_EQ(dlg->m_nPending, 3);
    EXPECT_EQ(dlg->m_listPending->GetCurSel(), 0);
}

struct ManyQuestionsCase {
    const char* name;
    std::vector<int> answers;
    // The last box has no further question behind it and so shows plain Yes and No.
    std::vector<unsigned> buttonsShown;  // of each box, in order
    QStringList queued;
};

class ManyQuestions : public FileDrops, public ::testing::WithParamInterface<ManyQuestionsCase> {};

// Outputs of b, c and d exist: while another question is ahead the box
// offers an answer for all of them, which then stands for the rest.
TEST_P(ManyQuestions, YesToAllAndNoToAllAnswerTheRestOfTheDrop)
{
    const ManyQuestionsCase& c = GetParam();
    for (const char* taken : {"b.rvf", "c.rvf", "d.rvf"})
        MakeFile(taken);
    for (int answer : c.answers)
        shell.AnswerBox(answer);
    DropFiles({Path("a.avi"), Path("b.avi"), Path("c.avi"), Path("d.avi"), Path("e.avi")});

    std::vector<unsigned> buttons;
    for (const ShownBox& box : shell.Boxes()) {
        buttons.push_back(box.Buttons());
        EXPECT_EQ(box.Icon(), MB_ICONQUESTION);
    }
    EXPECT_EQ(buttons, c.buttonsShown);
    EXPECT_EQ(shell.BoxTexts().front(), "Overwrite file?\n" + Path("b.rvf"));
    QStringList expected{CConverterDlg::kNewItemRow};
    for (const QString& name : c.queued)
        expected.append(Path(name));
    EXPECT_EQ(Rows(dlg->m_listPending), expected);
}

// In NoThenYesToAll, b is refused, then the answer at c also covers d, so two boxes settle three
// outputs. In NoToAll one box refuses b, c and d, while a and e are queued because nothing stands
// at their outputs.
INSTANTIATE_TEST_SUITE_P(
    Answers, ManyQuestions,
    ::testing::Values(
        ManyQuestionsCase{"YesToAll", {IDYESTOALL}, {MB_YESNOTOALL}, {"a.avi", "b.avi", "c.avi", "d.avi", "e.avi"}},
        ManyQuestionsCase{"NoToAll", {IDNOTOALL}, {MB_YESNOTOALL}, {"a.avi", "e.avi"}},
        ManyQuestionsCase{"NoThenYesToAll", {IDNO, IDYESTOALL}, {MB_YESNOTOALL, MB_YESNOTOALL},
                          {"a.avi", "c.avi", "d.avi", "e.avi"}},
        ManyQuestionsCase{"OneByOne", {IDYES, IDNO, IDYES}, {MB_YESNOTOALL, MB_YESNOTOALL, MB_YESNO},
                          {"a.avi", "b.avi", "d.avi", "e.avi"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What is at an output is looked at when its turn comes: a job may write or
// remove it while an earlier question is open.
TEST_F(FileDrops, EachOutputIsLookedAtWhenItsTurnComes)
{
    MakeFile("a.rvf");
    MakeFile("b.rvf");
    // Runs while the question about a.rvf is open. With b.rvf gone, b is queued unasked; c.rvf,
    // which was not there when the drop began, now needs the second answer.
    shell.AnswerBox(IDYES, [this] {
        ASSERT_TRUE(QFile::remove(Path("b.rvf")));
        MakeFile("c.rvf");
    });
    shell.AnswerBox(IDNO);
    DropFiles({Path("a.avi"), Path("b.avi"), Path("c.avi")});
    EXPECT_EQ(shell.BoxTexts(), (QStringList{"Overwrite file?\n" + Path("a.rvf"), "Overwrite file?\n" + Path("c.rvf")}));
    EXPECT_EQ(shell.Boxes()[1].Buttons(), MB_YESNO);
    EXPECT_EQ(Rows(dlg->m_listPending), (QStringList{CConverterDlg::kNewItemRow, Path("a.avi"), Path("b.avi")}));
}

TEST_F(FileDrops, LongNamesAreTakenWhole)
{
    // The name alone has 124 characters, so the length check holds wherever the temporary
    // directory lies.
    const QString name = Path(QString(120, u'n') + ".avi");
    ASSERT_GT(name.size(), 69);
    DropFiles({name});
    ASSERT_EQ(dlg->m_nPending, 1);
    EXPECT_EQ(dlg->m_jobs[0].m_strInput, name);
    EXPECT_EQ(dlg->m_jobs[0].m_strOutput, Path(QString(120, u'n') + ".rvf"));
    EXPECT_EQ(dlg->m_listPending->GetText(1), name);
}

TEST_F(FileDrops, FoldersAndUnsupportedFilesAreQueuedLikeAnyName)
{
    // The folder is real, but notes.txt is not created: a dropped name need not exist to be
    // queued.
    ASSERT_TRUE(QDir().mkdir(Path("a folder")));
    DropFiles({Path("a folder"), Path("notes.txt")});
    EXPECT_EQ(dlg->m_jobs[0].m_strOutput, Path("a folder.rvf"));
    EXPECT_EQ(dlg->m_jobs[1].m_strOutput, Path("notes.rvf"));
}

TEST_F(FileDrops, OnlyLocalFilesAreTaken)
{
    // Web and sftp URLs are passed over without spoiling the drop for the local file between them.
    Drop({QUrl("https://example.org/clip.avi"), QUrl::fromLocalFile(Path("local.avi")), QUrl("sftp://host/x.avi")});
    EXPECT_EQ(Rows(dlg->m_listPending), (QStringList{CConverterDlg::kNewItemRow, Path("local.avi")}));

    Drop({QUrl("https://example.org/clip.avi")});
    // With no local file left the whole drop is refused, and the job queued before stays.
    EXPECT_FALSE(dropAccepted);
    EXPECT_EQ(dlg->m_nPending, 1);
}

TEST_F(FileDrops, DropsAreTakenWhileBusyAndJoinTheEndOfTheQueue)
{
    DropFiles({Path("running.avi")});
    DialogTestAccess::EnableQueueControls(*dlg, false);
    DropFiles({Path("later.avi")});
    EXPECT_EQ(Rows(dlg->m_listPending),
              (QStringList{CConverterDlg::kNewItemRow, Path("running.avi"), Path("later.avi")}));
}

// A job may end while the question is open; the dropped one still goes last.
TEST_F(FileDrops, TheQueueIsReadAfterEachQuestion)
{
    DropFiles({Path("running.avi"), Path("next.avi")});
    MakeFile("new.rvf");
    // Imitates the end of the first job: its record, its row (1, after the new-item row) and the
    // count must go together.
    shell.AnswerBox(IDYES, [this] {
        dlg->m_jobs.removeAt(0);
        dlg->m_listPending->DeleteString(1);
        --dlg->m_nPending;
    });
    DropFiles({Path("new.avi")});
    // The count was 2 before the question and is 1 after it. Inserting at 2 would put the new job
    // behind the blank one; inserting at 1 puts it right after next.avi.
    EXPECT_EQ(dlg->m_jobs, (QList<ConversionJob>{{Path("next.avi"), Path("next.rvf"), ""},
                                                 {Path("new.avi"), Path("new.rvf"), ""},
                                                 {}}));
    EXPECT_EQ(Rows(dlg->m_listPending), (QStringList{CConverterDlg::kNewItemRow, Path("next.avi"), Path("new.avi")}));
}

}  // namespace
