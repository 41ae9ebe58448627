// The results list: reviewing a result, taking it back, clearing.
#include "tests/support/dialog_fixture.h"
#include "ui/color_label.h"
#include "ui/resource.h"
#include "ui/static_text.h"

#include <QLineEdit>

namespace {

// Tests the list of finished conversions: selecting a row shows its details, a double click queues
// the job again, and two buttons clear the list. The list box and the dialog's results run in
// parallel, so row i must stay record i through each removal; AddResults sets up both. DonePanel
// gathers the five labels into one list, in which the texts made by Result can be recognised: the
// elapsed time ends in the length of the name, so "bad" gives 00:00:03 and "good" 00:00:04.
ConversionResult Result(const QString& name, bool failed, const QString& rate = {})
{
    return {"/v/" + name + ".avi", "/v/" + name + ".rvf", failed ? "File not found." : "File converted successfully",
            rate, "Elapsed Time: 00:00:0" + QString::number(name.size()), failed};
}

class Results : public DialogTest {
protected:
    // Results as the engine leaves them: a row, then the record.
    void AddResults(const QList<ConversionResult>& results)
    {
        for (const ConversionResult& r : results) {
            dlg->m_listDone->AddString(r.m_strInput);
            // The row is already added, so count - 1 is its index: the second result finds a count
            // of 2 and goes in at 1.
            dlg->m_results.insert(dlg->m_listDone->GetCount() - 1, r);
        }
    }

    QStringList DonePanel() const
    {
        return {dlg->m_stDoneIn->text(), dlg->m_stDoneOut->text(), dlg->m_stDoneFps->text(),
                dlg->m_stDoneElapsed->text(), dlg->m_labelDoneComment->text()};
    }

    // In the order of DonePanel: only the first label keeps a text when no result is shown.
    const QStringList kNoInfo{"No info", "", "", "", ""};
};

TEST_F(Results, SelectingAResultShowsItInRedOrBlue)
{
    // Until a result has been selected, the comment has the palette's ordinary button text colour.
    EXPECT_EQ(dlg->m_labelDoneComment->TextColor(),
              ColorRefFromColor(QApplication::palette().color(QPalette::ButtonText)));
    AddResults({Result("bad", true), Result("good", false, "25")});
    ClickRow(dlg->m_listDone, 0);
    EXPECT_EQ(DonePanel(), (QStringList{"In: /v/bad.avi", "Out: /v/bad.rvf", "FPS: Default",
                                        "Elapsed Time: 00:00:03", "File not found."}));
    // A COLORREF holds red in its lowest byte and blue in its third, so this is pure red and
    // 0x00FF0000 below is pure blue.
    EXPECT_EQ(dlg->m_labelDoneComment->TextColor(), 0x000000FFu);
    ClickRow(dlg->m_listDone, 1);
    EXPECT_EQ(DonePanel(), (QStringList{"In: /v/good.avi", "Out: /v/good.rvf", "FPS: 25", "Elapsed Time: 00:00:04",
                                        "File converted successfully"}));
    EXPECT_EQ(dlg->m_labelDoneComment->TextColor(), 0x00FF0000u);
}

TEST_F(Results, DoubleClickTakesAResultBackToTheEndOfTheQueue)
{
    dlg->m_editInput->setText("typed");
    // A job already waiting makes the end of the queue differ from its start.
    DropFiles({"/v/queued.avi"});
    AddResults({Result("a", false), Result("b", true, "30"), Result("c", false)});
    DoubleClickRow(dlg->m_listDone, 1);
    // The job returns with its input, output and rate of 30; the comment and the elapsed time are
    // dropped with the result.
    EXPECT_EQ(dlg->m_jobs, (QList<ConversionJob>{{"/v/queued.avi", "/v/queued.rvf", ""},
                                                 {"/v/b.avi", "/v/b.rvf", "30"},
                                                 {}}));
    EXPECT_EQ(dlg->m_nPending, 2);
    EXPECT_EQ(dlg->m_listPending->GetText(2), "/v/b.avi");
    EXPECT_EQ(Rows(dlg->m_listDone), (QStringList{"/v/a.avi", "/v/c.avi"}));
    EXPECT_EQ(dlg->m_results, (QList<ConversionResult>{Result("a", false), Result("c", false)}));
    EXPECT_EQ(DonePanel(), kNoInfo);
    EXPECT_EQ(dlg->m_editInput->text(), "typed");
    EXPECT_TRUE(shell.Boxes().empty());
}

TEST_F(Results, ClearCompleteKeepsOnlyTheFailuresInOrder)
{
    // ok2 and ok3 stand side by side: a loop that steps forward after each removal would skip ok3.
    AddResults({Result("ok1", false), Result("bad1", true), Result("ok2", false), Result("ok3", false),
                Result("bad2", true)});
    // Selecting bad1 fills the panel and turns the comment red, so that the checks below have
    // something to see reset or kept.
    ClickRow(dlg->m_listDone, 1);
    Click(IDC_CLEAR_COMPLETE);
    EXPECT_EQ(dlg->m_results, (QList<ConversionResult>{Result("bad1", true), Result("bad2", true)}));
    EXPECT_EQ(Rows(dlg->m_listDone), (QStringList{"/v/bad1.avi", "/v/bad2.avi"}));
    EXPECT_EQ(dlg->m_listDone->GetCurSel(), LB_ERR);
    EXPECT_EQ(DonePanel(), kNoInfo);
    // The panel's reset leaves the last colour; the next selection sets it anew.
    EXPECT_EQ(dlg->m_labelDoneComment->TextColor(), 0x000000FFu);
}

TEST_F(Results, ClearAllEmptiesTheResultsButNotTheQueue)
{
    DropFiles({"/v/queued.avi"});
    AddResults({Result("a", false), Result("b", true)});
    ClickRow(dlg->m_listDone, 0);
    Click(IDC_CLEAR_ALL);
    EXPECT_TRUE(dlg->m_results.isEmpty());
    EXPECT_EQ(dlg->m_listDone->GetCount(), 0);
    EXPECT_EQ(DonePanel(), kNoInfo);
    EXPECT_EQ(dlg->m_nPending, 1);
    // A result added after clearing must start again at row 0, with its record at index 0.
    AddResults({Result("after", false)});
    EXPECT_EQ(dlg->m_listDone->GetText(0), "/v/after.avi");
}

TEST_F(Results, ResultCommandsWorkWhileBusy)
{
    AddResults({Result("a", false), Result("b", true)});
    DialogTestAccess::EnableQueueControls(*dlg, false);
    ClickRow(dlg->m_listDone, 1);
    EXPECT_EQ(DonePanel()[0], "In: /v/b.avi");
    // The job goes back into the queue even while the queue controls are off.
    DoubleClickRow(dlg->m_listDone, 0);
    EXPECT_EQ(dlg->m_nPending, 1);
    Click(IDC_CLEAR_ALL);
    EXPECT_TRUE(dlg->m_results.isEmpty());
}

}  // namespace
