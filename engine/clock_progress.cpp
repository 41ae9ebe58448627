// The current-job panel: its texts, the elapsed-time clock and the progress
// bar, driven by two window timers.
#include "app/converter_dlg.h"
#include "engine/clock_format.h"
#include "engine/engine_texts.h"
#include "engine/job_outcome.h"
#include "ui/progress_ctrl.h"
#include "ui/static_text.h"

namespace {

// Each sample of the bar stands for this much running: the timer does not
// tick while the job is paused.
constexpr unsigned kProgressPeriodMs = 250;

}  // namespace

void CConverterDlg::RunTimers(bool start)
{
    if (start) {
        m_nClockTimer = SetTimer(IDT_CLOCK, 1000);
        m_nProgressTimer = SetTimer(IDT_PROGRESS, kProgressPeriodMs);
        m_nSeconds = 0;
        m_nMinutes = 0;
        m_nHours = 0;
    } else {
        KillTimer(m_nClockTimer);
        KillTimer(m_nProgressTimer);
    }
}

void CConverterDlg::OnTimer(UINT_PTR id)
{
    if (m_bPaused)
        return;
    if (id == m_nProgressTimer) {
        LONGLONG position = 0;
        if (!m_pSeeking || FAILED(m_pSeeking->GetCurrentPosition(&position)))
            return;
        m_progress->SetPos(engine::ProgressPosition(position, m_llDuration));
        // A timer late under load counts less running than passed: the
        // watchdog may wait longer, never less.
        m_llRunningMs += kProgressPeriodMs;
        if (m_pControl && engine::Stalled(m_watchdog, m_llRunningMs, m_pGraph, position))
            FailRunningJob(QString::fromStdString(engine::StalledReason(m_pGraph, m_pSeeking)));
        return;
    }
    engine::AdvanceClock(m_nHours, m_nMinutes, m_nSeconds);
    m_stCurElapsed->setText(QString::fromStdString(engine::ClockText(m_nHours, m_nMinutes, m_nSeconds)));
}

void CConverterDlg::ShowCurrentJob()
{
    const ConversionJob& job = m_jobs[m_nCurrent];
    m_stCurIn->setText("In: " + job.m_strInput);
    m_stCurOut->setText("Out: " + job.m_strOutput);
    m_stCurFps->setText(job.m_strFrameRate.isEmpty() ? QString(engine_texts::kDefaultRate)
                                                           : engine_texts::kRatePrefix + job.m_strFrameRate);
    m_stCurElapsed->setText(engine_texts::kNoClockYet);
}
