// Files dropped on the window from a file manager.
#include "tests/support/dialog_fixture.h"
#include "ui/numeric_edit.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

class FileDrops : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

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
    shell.AnswerBox(IDNO);
    shell.AnswerBox(IDYES);
    ClickRow(dlg->m_listPending, 0);
    DropFiles({Path("one.avi"), Path("two.avi"), Path("three.avi"), Path("four.avi")});
    EXPECT_EQ(shell.BoxTexts(),
              (QStringList{"Overwrite file?\n" + Path("two.rvf"), "Overwrite file?\n" + Path("four.rvf")}));
    EXPECT_EQ(shell.Boxes()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(Rows(dlg->m_listPending),
              (QStringList{CConverterDlg::kNewItemRow, Path("one.avi"), Path("three.avi"), Path("four.avi")}));
    EXPECT_EQ(dlg->m_nPending, 3);
    EXPECT_EQ(dlg->m_listPending->GetCurSel(), 0);
}

TEST_F(FileDrops, LongNamesAreTakenWhole)
{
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
    ASSERT_TRUE(QDir().mkdir(Path("a folder")));
    DropFiles({Path("a folder"), Path("notes.txt")});
    EXPECT_EQ(dlg->m_jobs[0].m_strOutput, Path("a folder.rvf"));
    EXPECT_EQ(dlg->m_jobs[1].m_strOutput, Path("notes.rvf"));
}

TEST_F(FileDrops, OnlyLocalFilesAreTaken)
{
    Drop({QUrl("https://example.org/clip.avi"), QUrl::fromLocalFile(Path("local.avi")), QUrl("sftp://host/x.avi")});
    EXPECT_EQ(Rows(dlg->m_listPending), (QStringList{CConverterDlg::kNewItemRow, Path("local.avi")}));

    Drop({QUrl("https://example.org/clip.avi")});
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
    shell.AnswerBox(IDYES, [this] {
        dlg->m_jobs.removeAt(0);
        dlg->m_listPending->DeleteString(1);
        --dlg->m_nPending;
    });
    DropFiles({Path("new.avi")});
    EXPECT_EQ(dlg->m_jobs, (QList<ConversionJob>{{Path("next.avi"), Path("next.rvf"), ""},
                                                 {Path("new.avi"), Path("new.rvf"), ""},
                                                 {}}));
    EXPECT_EQ(Rows(dlg->m_listPending), (QStringList{CConverterDlg::kNewItemRow, Path("next.avi"), Path("new.avi")}));
}

}  // namespace
