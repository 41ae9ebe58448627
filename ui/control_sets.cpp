// The two control sets of the main window and the resets of its panels.
#include "app/converter_dlg.h"

#include "ui/color_label.h"
#include "ui/list_box.h"
#include "ui/resource.h"
#include "ui/static_text.h"

#include <QPushButton>

// The two sets are exact opposites: true enables the queue's editing buttons, its list, Convert
// and Quit and disables Pause, Cancel and Halt; false swaps them. Controls not named here, such as
// the list of converted files, keep their state.
void CConverterDlg::EnableQueueControls(bool idle)
{
    for (int id : {IDC_ADD, IDC_REMOVE, IDC_UPDATE, IDOK, IDCANCEL})
        GetDlgItem(id)->setEnabled(idle);
    for (int id : {IDC_CANCEL_JOB, IDC_HALT})
        GetDlgItem(id)->setEnabled(!idle);
    m_btnPause->setEnabled(!idle);
    m_listPending->setEnabled(idle);
}

void CConverterDlg::ResetDoneDisplay()
{
    m_stDoneIn->setText(QStringLiteral("No info"));
    m_stDoneOut->clear();
    m_stDoneFps->clear();
    m_stDoneElapsed->clear();
    m_labelDoneComment->clear();
}

// Resets the text lines only; the progress bar keeps its position.
void CConverterDlg::ResetCurrentDisplay()
{
    m_stCurIn->setText(QStringLiteral("No Info"));
    m_stCurOut->clear();
    m_stCurFps->clear();
    m_stCurElapsed->clear();
}
