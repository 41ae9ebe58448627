// The list rows the queue relies on: order, selection, and which changes
// notify.
#include "tests/support/mouse.h"
#include "ui/list_box.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The height leaves an empty area beneath the four rows, which the test that clicks below
        // them needs.
        list.resize(200, 200);
        for (const char* row : {"a", "b", "c", "d"})
            list.AddString(row);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    void ClickRow(int row)
    {
        // The click goes to the viewport because visualItemRect gives its rectangle in viewport
        // coordinates.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row)).center());
    }

    CListBox list;
};

TEST_F(ListBoxTest, RowsStayInTheOrderAdded)
{
    // The return value is the index of the new row. "0" would come before "a" in a sorted list, so
    // finding it at index 4 shows that nothing is sorted.
    EXPECT_EQ(list.AddString("0"), 4);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetText(0), "a");
    EXPECT_EQ(list.GetText(4), "0");
    // An index past the end gives an empty string.
    EXPECT_EQ(list.GetText(9), QString());
}

TEST_F(ListBoxTest, ChangesByTheProgramNeverNotify)
{
    QSignalSpy changes(&list, &CListBox::SelChange);
    list.SetCurSel(2);
    list.SetCurSel(-1);
    list.SetCurSel(1);
    // Row 1 is the selected one here, so this also covers a selection that is lost because its row
    // goes.
    list.DeleteString(1);
    list.AddString("e");
    list.SetText(0, "A");
    list.ResetContent();
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(ListBoxTest, ClicksAndKeysNotify)
{
    QSignalSpy changes(&list, &CListBox::SelChange);
    QSignalSpy doubleClicks(&list, &CListBox::DblClk);
    ClickRow(2);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(changes.count(), 1);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.GetCurSel(), 3);
    EXPECT_EQ(changes.count(), 2);
    DoubleClickAt(list.viewport(), list.visualItemRect(list.item(3)).center());
    EXPECT_EQ(doubleClicks.count(), 1);
}

TEST_F(ListBoxTest, AClickBelowTheRowsChangesNothing)
{
    // The selection is made before the spies exist and lies on another row than the nearest one,
    // so a click that picked the last row would show.
    list.SetCurSel(1);
    QSignalSpy changes(&list, &CListBox::SelChange);
    QSignalSpy doubleClicks(&list, &CListBox::DblClk);
    const QPoint below(10, list.visualItemRect(list.item(3)).bottom() + 20);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, below);
    DoubleClickAt(list.viewport(), below);
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(doubleClicks.count(), 0);
}

TEST_F(ListBoxTest, SelectionFollowsItsRowOrGoesWithIt)
{
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    // The selected "c" stands at 2. Deleting "a" leaves three rows and moves it to 1; deleting row
    // 1 then removes "c" itself, leaving "b" and "d" with nothing selected. DeleteString returns
    // the number of rows left.
    list.SetCurSel(2);
    EXPECT_EQ(list.DeleteString(0), 3);
    EXPECT_EQ(list.GetCurSel(), 1);  // still "c"
    EXPECT_EQ(list.GetText(list.GetCurSel()), "c");
    EXPECT_EQ(list.DeleteString(1), 2);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_EQ(list.DeleteString(5), LB_ERR);
    EXPECT_EQ(list.DeleteString(-1), LB_ERR);
    // Only two rows are left, so 7 is out of range and is refused without selecting anything.
    EXPECT_EQ(list.SetCurSel(7), LB_ERR);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
}

}  // namespace
