// Routing of the main window: which handler each control's notification
// reaches. The window's own messages arrive as Qt events instead: painting
// (paintEvent -> OnPaint), the timers (timerEvent -> OnTimer), the graph's
// notification (event -> OnGraphNotify), dropped files (dropEvent ->
// OnDropFiles), Enter and Escape (keyPressEvent).
#include "app/converter_dlg.h"

#include "ui/list_box.h"
#include "ui/resource.h"

#include <QPushButton>

void CConverterDlg::ConnectMessageMap()
{
    auto clicked = [this](int id, void (CConverterDlg::*handler)()) {
        connect(qobject_cast<QPushButton*>(GetDlgItem(id)), &QPushButton::clicked, this, handler);
    };
    clicked(IDC_BROWSE_INPUT, &CConverterDlg::OnBrowseInput);
    clicked(IDC_BROWSE_OUTPUT, &CConverterDlg::OnBrowseOutput);
    clicked(IDC_ADD, &CConverterDlg::OnAddJob);
    clicked(IDC_UPDATE, &CConverterDlg::OnUpdateJob);
    clicked(IDC_REMOVE, &CConverterDlg::OnRemoveJob);
    connect(m_listPending, &CListBox::SelChange, this, &CConverterDlg::OnSelchangePending);
    connect(m_listPending, &CListBox::DblClk, this, &CConverterDlg::OnDblclkPending);
    clicked(IDOK, &CConverterDlg::OnConvert);
    connect(m_listDone, &CListBox::SelChange, this, &CConverterDlg::OnSelchangeDone);
    clicked(IDC_CLEAR_ALL, &CConverterDlg::OnClearAll);
    connect(m_listDone, &CListBox::DblClk, this, &CConverterDlg::OnDblclkDone);
    clicked(IDC_CLEAR_COMPLETE, &CConverterDlg::OnClearComplete);
    clicked(IDC_PAUSE, &CConverterDlg::OnPauseResume);
    clicked(IDC_CANCEL_JOB, &CConverterDlg::OnCancelJob);
    clicked(IDC_HALT, &CConverterDlg::OnHalt);
    // Quit has no handler of its own: the dialog's cancel ends the window.
    clicked(IDCANCEL, &CConverterDlg::reject);
}
