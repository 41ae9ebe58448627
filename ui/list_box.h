// An unsorted single-selection list of text rows, in the classic list-box
// calling form. Changes made by the program never notify; SelChange and
// DblClk come only from the user's clicks and keys.
#pragma once

#include <QListWidget>

constexpr int LB_ERR = -1;

class CListBox : public QListWidget {
    Q_OBJECT

public:
    explicit CListBox(QWidget* parent = nullptr);

    int AddString(const QString& text);  // appends; returns the new row's index
    int DeleteString(int index);         // returns the rows left, LB_ERR for a bad index
    void ResetContent();
    int GetCount() const { return count(); }
    int GetCurSel() const;               // the selected row, LB_ERR for none
    int SetCurSel(int index);            // -1 clears the selection; LB_ERR when nothing is selected after
    QString GetText(int index) const;
    void SetText(int index, const QString& text);

signals:
    void SelChange();
    void DblClk();

protected:
    // A click below the last row leaves the selection as it is.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};
