// Enter and Escape as the dialog manager answers them, and the ways the
// window ends.
#include "tests/support/dialog_fixture.h"
#include "ui/numeric_edit.h"
#include "ui/resource.h"

#include <QLineEdit>
#include <QSignalSpy>

namespace {

using DialogKeys = DialogTest;

TEST_F(DialogKeys, EnterIssuesConvertFromFieldsAndListsAndNeverEndsTheWindow)
{
    // The spy counts clicks of the button itself, so Enter is judged by what it sets off and not
    // by how the focused widget treats the key.
    QSignalSpy convert(Button(IDOK), &QPushButton::clicked);
    QWidget* places[] = {dlg->m_editInput, dlg->m_editOutput, dlg->m_editFrameRate, dlg->m_listPending,
                         dlg->m_listDone};
    // The count runs on across the five places, from 2 after the first to 10 after the last, so a
    // press that is lost or doubled fails at the place where it happened.
    int expected = 0;
    for (QWidget* place : places) {
        place->setFocus();
        QTest::keyClick(place, Qt::Key_Return);
        QTest::keyClick(place, Qt::Key_Enter);
        expected += 2;
        EXPECT_EQ(convert.count(), expected) << place->metaObject()->className();
    }
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(DialogKeys, EnterOnAFocusedButtonPressesThatButton)
{
    QSignalSpy convert(Button(IDOK), &QPushButton::clicked);
    QSignalSpy clearAll(Button(IDC_CLEAR_ALL), &QPushButton::clicked);
    Button(IDC_CLEAR_ALL)->setFocus();
    QTest::keyClick(Button(IDC_CLEAR_ALL), Qt::Key_Return);
    EXPECT_EQ(clearAll.count(), 1);
    EXPECT_EQ(convert.count(), 0);
}

TEST_F(DialogKeys, EscapeEndsTheIdleWindowAsQuitDoes)
{
    dlg->m_editInput->setFocus();
    QTest::keyClick(dlg->m_editInput, Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);

    // The Escape above left the window closed, so it has to be opened again before its quit button
    // can be clicked.
    OpenWindow();
    Click(IDCANCEL);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(DialogKeys, WhileBusyEnterAndEscapeDoNothing)
{
    // False selects the busy set, in which IDOK and IDCANCEL are disabled while the input field
    // stays enabled and can still receive the keys.
    DialogTestAccess::EnableQueueControls(*dlg, false);
    QSignalSpy convert(Button(IDOK), &QPushButton::clicked);
    dlg->m_editInput->setFocus();
    QTest::keyClick(dlg->m_editInput, Qt::Key_Return);
    QTest::keyClick(dlg->m_editInput, Qt::Key_Escape);
    EXPECT_EQ(convert.count(), 0);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(DialogKeys, TheCloseBoxEndsTheWindowInBothSets)
{
    for (bool idle : {true, false}) {
        DialogTestAccess::EnableQueueControls(*dlg, idle);
        EXPECT_TRUE(dlg->close()) << idle;
        EXPECT_FALSE(dlg->isVisible());
        // Without reopening, the second pass would close a window that is already hidden and prove
        // nothing about the busy set.
        OpenWindow();
    }
}

}  // namespace
