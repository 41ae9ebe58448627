/*
 * Wraps QListWidget so that rows are handled by index and program changes stay silent. Each method
 * that alters rows or the selection blocks the widget's signals while it works, so SelChange and
 * DblClk are left to the user's input. Code that changes the selection must therefore update
 * whatever depends on it by itself.
 */
#include "ui/list_box.h"

#include <QMouseEvent>
#include <QSignalBlocker>

CListBox::CListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setSortingEnabled(false);
    connect(this, &QListWidget::itemSelectionChanged, this, &CListBox::SelChange);
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { emit DblClk(); });
}

int CListBox::AddString(const QString& text)
{
    const QSignalBlocker quiet(this);
    addItem(text);
    return count() - 1;
}

int CListBox::DeleteString(int index)
{
    if (index < 0 || index >= count())
        return LB_ERR;
    const QSignalBlocker quiet(this);
    // Asked before the row goes, because Qt may then select a neighbour. Deleting another row
    // keeps the selected item: with row 3 selected, deleting row 1 makes it row 2.
    const bool wasSelected = GetCurSel() == index;
    // takeItem hands over ownership, so the item must be deleted here.
    delete takeItem(index);
    // A deleted selected row leaves no selection, as the classic list does.
    if (wasSelected)
        SetCurSel(-1);
    return count();
}

void CListBox::ResetContent()
{
    const QSignalBlocker quiet(this);
    clear();
}

int CListBox::GetCurSel() const
{
    // Read from the selection, not from the current row, because a row can be current without
    // being selected.
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? LB_ERR : rows.first().row();
}

int CListBox::SetCurSel(int index)
{
    const QSignalBlocker quiet(this);
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentIndex(QModelIndex());
        return LB_ERR;
    }
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    return index;
}

QString CListBox::GetText(int index) const
{
    const QListWidgetItem* row = item(index);
    return row ? row->text() : QString();
}

void CListBox::SetText(int index, const QString& text)
{
    // A bad index gives a null item and changes nothing.
    if (QListWidgetItem* row = item(index)) {
        const QSignalBlocker quiet(this);
        row->setText(text);
    }
}

void CListBox::mousePressEvent(QMouseEvent* e)
{
    // The base class would clear the selection on a press in the empty area.
    if (!indexAt(e->position().toPoint()).isValid()) {
        e->accept();
        return;
    }
    QListWidget::mousePressEvent(e);
}

void CListBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!indexAt(e->position().toPoint()).isValid()) {
        e->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(e);
}
