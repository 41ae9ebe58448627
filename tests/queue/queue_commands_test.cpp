// Composing jobs in the three fields: add, select, update, remove, browse.
#include "tests/support/dialog_fixture.h"
#include "ui/file_filters.h"
#include "ui/numeric_edit.h"
#include "ui/resource.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// Fills the input, output and frame-rate fields, presses the command buttons and compares what
// must stay in step: the job list, the pending count, the list rows and the field texts. Queue
// performs a whole add by way of Fill and the Add button, and Fields reads all three texts at once
// to show whether a command emptied or kept them. Answers for message boxes and file choosers have
// to be given to the shell before the click that needs them. Tests that need something at an
// output path create it in the temporary directory.
class QueueCommands : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Returns the path so that a test can make the file and use its name in one step. EXPECT_TRUE
    // is used because ASSERT_TRUE cannot stand in a function that returns a value.
    QString MakeFile(const QString& name) const
    {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }

    void Fill(const QString& input, const QString& output, const QString& rate)
    {
        Type(dlg->m_editInput, input);
        Type(dlg->m_editOutput, output);
        // Set, not typed: the separator typed would depend on the locale.
        dlg->m_editFrameRate->setText(rate);
    }

    // The order is input, output, rate, the same as in Fill and Queue, so the expected lists read
    // alike.
    QStringList Fields() const
    {
        return {dlg->m_editInput->text(), dlg->m_editOutput->text(), dlg->m_editFrameRate->text()};
    }

    // Lines up no answer itself: if something exists at the output, the caller must call
    // shell.AnswerBox first.
    void Queue(const QString& input, const QString& output, const QString& rate = {})
    {
        Fill(input, output, rate);
        Click(IDC_ADD);
    }

    // Appends the blank job that the dialog keeps behind the pending ones. The list is taken by
    // value, so the caller's own is unchanged.
    QList<ConversionJob> JobsThenEmpty(QList<ConversionJob> jobs) const
    {
        jobs.append(ConversionJob{});
        return jobs;
    }

    QTemporaryDir dir;
};

TEST_F(QueueCommands, AddQueuesTheTypedJobAtTheEndAndEmptiesTheFields)
{
    Queue(Path("a.avi"), Path("a.rvf"));
    Queue(Path("b.avi"), Path("b.rvf"), "25");
    Queue(Path("c.avi"), Path("c.rvf"), "12.5");
    EXPECT_EQ(dlg->m_nPending, 3);
    // The rate is kept as the text of the field: "12.5" stays as written, and no rate is an empty
    // string.
    EXPECT_EQ(dlg->m_jobs, JobsThenEmpty({{Path("a.avi"), Path("a.rvf"), ""},
                                          {Path("b.avi"), Path("b.rvf"), "25"},
                                          {Path("c.avi"), Path("c.rvf"), "12.5"}}));
    EXPECT_EQ(Rows(dlg->m_listPending),
              (QStringList{CConverterDlg::kNewItemRow, Path("a.avi"), Path("b.avi"), Path("c.avi")}));
    EXPECT_EQ(Fields(), (QStringList{"", "", ""}));
    EXPECT_TRUE(shell.Boxes().empty());
}

TEST_F(QueueCommands, AddWithAnEmptyPathDoesNothingAndKeepsTheFields)
{
    // Both cases lack the input, so there is nothing to derive an output from. The first has an
    // output at which nothing exists, so no question comes up either.
    const QStringList cases[] = {
        {"", Path("a.rvf"), "25"},
        {"", "", "30"},
    };
    for (const QStringList& fields : cases) {
        dlg->m_editInput->setText(fields[0]);
        dlg->m_editOutput->setText(fields[1]);
        dlg->m_editFrameRate->setText(fields[2]);
        Click(IDC_ADD);
        EXPECT_EQ(Fields(), fields);
        EXPECT_EQ(dlg->m_nPending, 0);
        // The one row is the new-item row.
        EXPECT_EQ(dlg->m_listPending->GetCount(), 1);
    }
    EXPECT_TRUE(shell.Boxes().empty());
}

// A typed input with the output left empty gets the output a dropped file
// would get, and the drop's question when something is there.
TEST_F(QueueCommands, AddWithoutOutputDerivesItAsADropDoes)
{
    Queue(Path("clip.part2.mpg"), "", "25");
    EXPECT_EQ(dlg->m_jobs, JobsThenEmpty({{Path("clip.part2.mpg"), Path("clip.part2.rvf"), "25"}}));
    EXPECT_EQ(Fields(), (QStringList{"", "", ""}));
    EXPECT_TRUE(shell.Boxes().empty());

    const QString taken = MakeFile("taken.rvf");
    shell.AnswerBox(IDNO);
    Queue(Path("taken.avi"), "", "12");
    ASSERT_EQ(shell.Boxes().size(), 1u);
    // For a derived output the box names the path, which the user has not seen in the field. A
    // typed output gets the question without a path.
    EXPECT_EQ(shell.Boxes()[0].text, "Overwrite file?\n" + taken);
    EXPECT_EQ(shell.Boxes()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(dlg->m_nPending, 1);
    // After No the output field is still empty: the derived name is not written into it.
    EXPECT_EQ(Fields(), (QStringList{Path("taken.avi"), "", "12"}));

    // The fields still hold the refused job, so pressing Add again derives the same output and
    // asks again.
    shell.AnswerBox(IDYES);
    Click(IDC_ADD);
    EXPECT_EQ(dlg->m_jobs, JobsThenEmpty({{Path("clip.part2.mpg"), Path("clip.part2.rvf"), "25"},
                                          {Path("taken.avi"), taken, "12"}}));
    EXPECT_EQ(Fields(), (QStringList{"", "", ""}));
}

struct OverwriteCase {
    const char* name;
    bool folder;     // a folder stands at the output path instead of a file
    // When false, the input field stays empty while the output is filled.
    bool withInput;
    int answer;
    bool queued;
};

class AddOverExisting : public QueueCommands, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(AddOverExisting, AsksBeforeAnyOtherTest)
{
    const OverwriteCase& c = GetParam();
    // The folder case takes just the path here, and the folder is made below.
    const QString output = c.folder ? Path("taken.rvf") : MakeFile("taken.rvf");
    if (c.folder) {
        ASSERT_TRUE(QDir().mkdir(output));
    }
    const QString input = c.withInput ? Path("a.avi") : QString();
    Fill(input, output, "25");
    shell.AnswerBox(c.answer);
    Click(IDC_ADD);

    // The box appears even with an empty input, so the output is looked at before the input is
    // tested.
    ASSERT_EQ(shell.Boxes().size(), 1u);
    EXPECT_EQ(shell.Boxes()[0].text, "Overwrite file?");
    EXPECT_EQ(shell.Boxes()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(shell.Boxes()[0].caption, AppTitle());
    EXPECT_EQ(dlg->m_nPending, c.queued ? 1 : 0);
    if (c.queued) {
        EXPECT_EQ(dlg->m_jobs.front(), (ConversionJob{input, output, "25"}));
        EXPECT_EQ(Fields(), (QStringList{"", "", ""}));
    } else {
        // A job that is not queued leaves the fields as typed, ready to be corrected and added
        // again.
        EXPECT_EQ(Fields(), (QStringList{input, output, "25"}));
    }
}

// YesWithoutInput shows that Yes only permits the overwrite: the empty input still keeps the job
// out. A folder at the output is asked about and answered just like a file.
INSTANTIATE_TEST_SUITE_P(Answers, AddOverExisting,
                         ::testing::Values(OverwriteCase{"No", false, true, IDNO, false},
                                           OverwriteCase{"Yes", false, true, IDYES, true},
                                           OverwriteCase{"YesOverAFolder", true, true, IDYES, true},
                                           OverwriteCase{"NoOverAFolder", true, true, IDNO, false},
                                           OverwriteCase{"YesWithoutInput", false, false, IDYES, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the question is open a running job may end and leave the queue.
TEST_F(QueueCommands, AddReadsTheQueueAfterTheQuestion)
{
    Queue(Path("a.avi"), Path("a.rvf"));
    Queue(Path("b.avi"), Path("b.rvf"));
    Fill(Path("c.avi"), MakeFile("c.rvf"), "");
    // Takes a.avi out while the box is open, as the end of its job would: record, row 1 and count
    // together.
    shell.AnswerBox(IDYES, [this] {
        dlg->m_jobs.removeAt(0);
        dlg->m_listPending->DeleteString(1);
        --dlg->m_nPending;
    });
    Click(IDC_ADD);
    // Two jobs, less the finished one, plus the new one. c.avi has to land at index 1, right after
    // b.avi, and not at index 2, where the queue ended before the question.
    EXPECT_EQ(dlg->m_nPending, 2);
    EXPECT_EQ(dlg->m_jobs, JobsThenEmpty({{Path("b.avi"), Path("b.rvf"), ""}, {Path("c.avi"), Path("c.rvf"), ""}}));
    EXPECT_EQ(Rows(dlg->m_listPending), (QStringList{CConverterDlg::kNewItemRow, Path("b.avi"), Path("c.avi")}));
}

TEST_F(QueueCommands, SelectingAJobShowsItsTextsAndTheNewItemRowClearsThem)
{
    Queue("/v/a.avi", "/v/a.rvf", "25");
    Queue("/v/b.avi", "/v/b.rvf");
    ClickRow(dlg->m_listPending, 1);
    EXPECT_EQ(Fields(), (QStringList{"/v/a.avi", "/v/a.rvf", "25"}));
    ClickRow(dlg->m_listPending, 2);
    // The second job has no rate, so the 25 shown for the first must be cleared and not left
    // standing.
    EXPECT_EQ(Fields(), (QStringList{"/v/b.avi", "/v/b.rvf", ""}));
    ClickRow(dlg->m_listPending, 0);
    EXPECT_EQ(Fields(), (QStringList{"", "", ""}));
}

TEST_F(QueueCommands, AddWithAJobSelectedQueuesASecondIndependentJob)
{
    Queue("/v/a.avi", "/v/a.rvf");
    ClickRow(dlg->m_listPending, 1);
    // Selecting the row has loaded the job into the fields, and Add queues them as a new job
    // instead of changing the selected one.
    Click(IDC_ADD);
    EXPECT_EQ(dlg->m_nPending, 2);
    EXPECT_EQ(dlg->m_jobs[0], dlg->m_jobs[1]);
    // Row 2 is the second job. Removing it must leave its equal twin, so the job is found by
    // position and not by comparing contents.
    ClickRow(dlg->m_listPending, 2);
    Click(IDC_REMOVE);
    EXPECT_EQ(dlg->m_jobs, JobsThenEmpty({{"/v/a.avi", "/v/a.rvf", ""}}));
}

TEST_F(QueueCommands, RemoveTakesOutTheSelectedJobAndItsRow)
{
    Queue("/v/a.avi", "/v/a.rvf");
    Queue("/v/b.avi", "/v/b.rvf");
    Queue("/v/c.avi", "/v/c.rvf");
    // Row 2 holds job 1, b.avi, because row 0 is the new-item row.
    ClickRow(dlg->m_listPending, 2);
    EXPECT_EQ(Fields()[0], "/v/b.avi");
    Click(IDC_REMOVE);
    EXPECT_EQ(dlg->m_nPending, 2);
    EXPECT_EQ(dlg->m_jobs, JobsThenEmpty({{"/v/a.avi", "/v/a.rvf", ""}, {"/v/c.avi", "/v/c.rvf", ""}}));
    EXPECT_EQ(Rows(dlg->m_listPending), (QStringList{CConverterDlg::kNewItemRow, "/v/a.avi", "/v/c.avi"}));
    EXPECT_EQ(Fields(), (QStringList{"", "", ""}));
    // c.avi has moved up into row 2 but is not selected, so a second press of Remove cannot take
    // it out by accident.
    EXPECT_EQ(dlg->m_listPending->GetCurSel(), LB_ERR);
    Click(IDC_REMOVE);  // nothing is selected now
    EXPECT_EQ(dlg->m_nPending, 2);
}

TEST_F(QueueCommands, RemoveAndUpdateWithoutASelectedJobDoNothing)
{
    Queue("/v/a.avi", "/v/a.rvf");
    // The first round clicks no row; the second selects the new-item row, which has no job behind
    // it.
    for (bool newItemRow : {false, true}) {
        if (newItemRow)
            ClickRow(dlg->m_listPending, 0);
        // Set after the click, because selecting the new-item row clears the fields.
        dlg->m_editInput->setText("/v/other.avi");
        for (int command : {IDC_UPDATE, IDC_REMOVE}) {
            Click(command);
            EXPECT_EQ(dlg->m_jobs, JobsThenEmpty({{"/v/a.avi", "/v/a.rvf", ""}})) << command;
            EXPECT_EQ(dlg->m_listPending->GetCount(), 2);
            EXPECT_EQ(dlg->m_editInput->text(), "/v/other.avi");
        }
    }
}

TEST_F(QueueCommands, UpdateReplacesTheSelectedJobAndItsRowText)
{
    Queue("/v/a.avi", "/v/a.rvf", "25");
    Queue("/v/b.avi", "/v/b.rvf");
    ClickRow(dlg->m_listPending, 1);
    // With the old text selected, typing replaces it.
    dlg->m_editInput->selectAll();
    Type(dlg->m_editInput, "/v/new.avi");
    // Unlike Add, Update derives no output: the job is stored with an empty one, and no question
    // is asked.
    dlg->m_editOutput->clear();
    dlg->m_editFrameRate->selectAll();
    Type(dlg->m_editFrameRate, "30");
    Click(IDC_UPDATE);

    EXPECT_EQ(dlg->m_jobs, JobsThenEmpty({{"/v/new.avi", "", "30"}, {"/v/b.avi", "/v/b.rvf", ""}}));
    EXPECT_EQ(Rows(dlg->m_listPending), (QStringList{CConverterDlg::kNewItemRow, "/v/new.avi", "/v/b.avi"}));
    EXPECT_EQ(dlg->m_listPending->GetCurSel(), 1);
    EXPECT_EQ(Fields(), (QStringList{"/v/new.avi", "", "30"}));
    EXPECT_TRUE(shell.Boxes().empty());

    // Leaving the row and coming back reloads the fields from the job, which shows that the record
    // changed and not only the fields.
    ClickRow(dlg->m_listPending, 2);
    ClickRow(dlg->m_listPending, 1);
    EXPECT_EQ(Fields(), (QStringList{"/v/new.avi", "", "30"}));
}

TEST_F(QueueCommands, BrowseForInputFillsAnEmptyOutputWithTheDerivedName)
{
    struct Case {
        const char* outputBefore;
        const char* chosen;
        const char* outputAfter;
    };
    // The dot in my.films belongs to the folder, so .rvf is appended to the file name. In the last
    // case the output is already filled and is kept.
    const Case cases[] = {
        {"", "/v/clip.avi", "/v/clip.rvf"},
        {"", "/home/u/my.films/clip", "/home/u/my.films/clip.rvf"},
        {"/keep/me.rvf", "/v/clip.avi", "/keep/me.rvf"},
    };
    for (const Case& c : cases) {
        // Set anew in each round, since the fields still hold the texts of the round before.
        dlg->m_editOutput->setText(c.outputBefore);
        dlg->m_editFrameRate->setText("7");
        shell.ChooseFile(QString::fromUtf8(c.chosen));
        Click(IDC_BROWSE_INPUT);
        EXPECT_EQ(Fields(), (QStringList{c.chosen, c.outputAfter, "7"}));
    }
    const FileDialogRequest& request = shell.FileDialogs().back();
    EXPECT_TRUE(request.open);
    EXPECT_EQ(request.defaultExt, "avi");
    EXPECT_EQ(request.flags, 0x1804u);
    EXPECT_EQ(request.filter, kOpenFileFilter);
    // The chooser is given no file name, although the input field holds the path chosen in the
    // round before.
    EXPECT_TRUE(request.fileName.isEmpty());
}

TEST_F(QueueCommands, BrowseForOutputSetsOnlyTheOutput)
{
    dlg->m_editInput->setText("/v/clip.avi");
    shell.ChooseFile(QStringLiteral("/w/out.rvf"));
    Click(IDC_BROWSE_OUTPUT);
    EXPECT_EQ(Fields(), (QStringList{"/v/clip.avi", "/w/out.rvf", ""}));
    const FileDialogRequest& request = shell.FileDialogs().back();
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.defaultExt, "rvf");
    EXPECT_EQ(request.flags, 0x806u);
    EXPECT_EQ(request.filter, kSaveFileFilter);
}

TEST_F(QueueCommands, CancelledChoosersChangeNothing)
{
    // With an input present and the output empty, a cancelled chooser must not derive an output
    // from the old input.
    dlg->m_editInput->setText("/v/in.avi");
    for (int browse : {IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT}) {
        shell.ChooseFile(std::nullopt);
        Click(browse);
        EXPECT_EQ(Fields(), (QStringList{"/v/in.avi", "", ""})) << browse;
    }
}

TEST_F(QueueCommands, BrowsingWorksWhileBusy)
{
    // Switches the queue controls off as during a conversion. Browsing still sets the input and
    // fills the empty output.
    DialogTestAccess::EnableQueueControls(*dlg, false);
    shell.ChooseFile(QStringLiteral("/v/clip.avi"));
    Click(IDC_BROWSE_INPUT);
    EXPECT_EQ(Fields(), (QStringList{"/v/clip.avi", "/v/clip.rvf", ""}));
}

}  // namespace
