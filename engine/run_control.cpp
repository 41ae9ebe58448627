// The user's control of a run: starting it, noticing a job's end, pausing,
// cancelling and halting.
#include "app/converter_dlg.h"
#include "engine/engine_texts.h"
#include "engine/job_outcome.h"
#include "ui/list_box.h"
#include "ui/numeric_edit.h"
#include "ui/resource.h"
#include "ui/shell_dialogs.h"

#include <QLineEdit>
#include <QPushButton>

void CConverterDlg::OnConvert()
{
    m_jobs.squeeze();
    if (m_nPending < 1)
        return;
    m_nCurrent = 0;
    if (!CreateGraph())
        return;
    RunTimers(true);
    m_bSingleJob = false;
    m_nRunEnded = 0;
    m_nRunFailed = 0;
    EnableQueueControls(false);
    ShowCurrentJob();
    StartJob(m_jobs[0]);
}

void CConverterDlg::OnDblclkPending()
{
    const int row = m_listPending->GetCurSel();
    if (row < 1 || row > m_nPending)
        return;
    if (!CreateGraph())
        return;
    RunTimers(true);
    m_nCurrent = row - 1;
    m_bSingleJob = true;
    EnableQueueControls(false);
    ShowCurrentJob();
    StartJob(m_jobs[m_nCurrent]);

    // The click that chose the job also loaded it into the fields.
    m_listPending->SetCurSel(0);
    m_editInput->setText(QString());
    m_editOutput->setText(QString());
    m_editFrameRate->setText(QString());
}

LRESULT CConverterDlg::OnGraphNotify(WPARAM, LPARAM)
{
    // Notifications of a graph already released can still be queued.
    while (m_pEvent) {
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        if (FAILED(m_pEvent->GetEvent(&code, &param1, &param2, 0)))
            return 0;
        QString failure;
        if (code == EC_ERRORABORT) {
            // The text lives only until the parameters are freed.
            const char* message = reinterpret_cast<const char*>(param2);
            failure = message && *message
                          ? QString::fromUtf8(message)
                          : QStringLiteral("error 0x%1").arg(static_cast<uint32_t>(param1), 8, 16, QChar('0'));
        }
        m_pEvent->FreeEventParams(code, param1, param2);

        if (code == EC_COMPLETE) {
            m_pControl->Stop();
            m_strStatus += engine_texts::kConvertedComment;
            m_strStatus += QString::fromStdString(engine::LossNote(m_inputLengths, engine::ReadWritten(m_pGraph)));
            ReleaseGraph();
            FinishJob(false);
            return 0;
        }
        if (code == EC_ERRORABORT) {
            // The stream cannot go on: end the job rather than leave the run
            // waiting for a completion that never comes.
            FailRunningJob(failure);
            return 0;
        }
    }
    return 0;
}

void CConverterDlg::FailRunningJob(const QString& reason)
{
    // A failed or stalled stream may not come to rest soon: it is not
    // waited for here.
    m_strStatus += engine_texts::kStreamFailedComment + reason;
    ReleaseGraph(true);
    FinishJob(true);
}

void CConverterDlg::OnCancelJob()
{
    if (!m_pControl)
        return;
    RunTimers(false);
    // A job that reached its end just before has its file in place
    // already: it is recorded as the completion (or the failure) it is, not
    // as a cancelled job.
    const qsizetype ended = m_results.size();
    OnGraphNotify(0, 0);
    if (m_results.size() != ended)
        return;
    // The streams are not waited for: one that never got going can keep
    // them for seconds. The graph stops on a thread of its own, and its
    // writer gives up the unfinished file there; whatever stood at the
    // output path stays as it was.
    ReleaseGraph(true);
    EndJob(m_strStatus + engine_texts::kCanceledComment, true, engine_texts::kSingleCanceled);
}

void CConverterDlg::OnPauseResume()
{
    if (!m_pControl)
        return;
    if (!m_bPaused) {
        m_pControl->Stop();
        m_btnPause->setText(engine_texts::kResume);
        m_bPaused = true;
    } else {
        m_pControl->Run();
        m_btnPause->setText(engine_texts::kPause);
        m_bPaused = false;
    }
}

void CConverterDlg::OnHalt()
{
    m_bHalt = true;
    if (QWidget* halt = GetDlgItem(IDC_HALT))
        halt->setEnabled(false);
}

void CConverterDlg::OnCloseWindow()
{
    if (!m_pGraph)
        return;
    // The same clean stop as a cancel, on the graph's own thread; the
    // window ends right after, so the job is not recorded. The program
    // waits for the graph to come down before it ends.
    RunTimers(false);
    ReleaseGraph(true);
    m_bPaused = false;
}
