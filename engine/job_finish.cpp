// The end of a job: its result, and what follows.
#include "app/converter_dlg.h"
#include "engine/ended_job.h"
#include "engine/engine_texts.h"
#include "ui/progress_ctrl.h"
#include "ui/shell_dialogs.h"

void CConverterDlg::FinishJob(bool failed)
{
    RunTimers(false);
    // The last sample of the bar may lag the end by a quarter second: a job
    // that completed shows all of it done.
    if (!failed) {
        int lower = 0;
        int upper = 0;
        m_progress->GetRange(lower, upper);
        if (upper <= lower)
            m_progress->SetRange32(0, upper = 1);  // no length was known: one step, done
        m_progress->SetPos(upper);
    }
    // A cancelled job ends through EndJob alone: the user's choice, no failure.
    m_nRunFailed += failed;
    EndJob(m_strStatus, failed, failed ? engine_texts::kSingleFailed : engine_texts::kSingleCompleted);
}

void CConverterDlg::EndJob(const QString& comment, bool failed, const char* singleJobBox)
{
    engine::StoreEndedJob(*this, comment, failed);
    ++m_nRunEnded;
    --m_nPending;
    m_strStatus.clear();

    if (m_bSingleJob) {
        AfxMessageBox(singleJobBox, MB_OK);
        engine::RemoveEndedJob(*this, m_nCurrent);
        EnableQueueControls(true);
    } else if (m_nPending == 0) {
        engine::RemoveEndedJob(*this, 0);
        AfxMessageBox(engine::RunEndText(m_nRunEnded, m_nRunFailed), MB_OK);
        EnableQueueControls(true);
    } else if (m_bHalt) {
        // A halt asked for earlier in the run holds, also after a cancel.
        engine::RemoveEndedJob(*this, 0);
        EnableQueueControls(true);
    } else if (CreateGraph()) {
        engine::RemoveEndedJob(*this, 0);
        ShowCurrentJob();
        RunTimers(true);
        StartJob(m_jobs[0]);
    } else {
        engine::RemoveEndedJob(*this, 0);
        AfxMessageBox(engine_texts::kNextGraphNotCreated, MB_OK);
        EnableQueueControls(true);
    }
}
