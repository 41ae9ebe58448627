/*
 * Moves an ended job from the dialog's queue to its results, each a list box with an array beside
 * it that must change together.
 */
#include "engine/ended_job.h"

#include "engine/engine_texts.h"

#include "ui/list_box.h"
#include "ui/static_text.h"

namespace engine {

void StoreEndedJob(CConverterDlg& dialog, const QString& comment, bool failed)
{
    const ConversionJob& job = dialog.m_jobs[dialog.m_nCurrent];
    ConversionResult result;
    result.m_strInput = job.m_strInput;
    result.m_strOutput = job.m_strOutput;
    result.m_strComment = comment;
    result.m_strFrameRate = job.m_strFrameRate;
    result.m_strElapsed = dialog.m_stCurElapsed->text();
    result.m_bFailed = failed;

    dialog.m_listDone->AddString(job.m_strInput);
    // The result takes the index of the list's last row, the one just added.
    dialog.m_results.insert(dialog.m_listDone->GetCount() - 1, result);
}

QString RunEndText(int ended, int failed)
{
    QString text = engine_texts::kAllCompleted;
    if (failed > 0)
        text += QStringLiteral("\n%1 of %2 conversions failed.").arg(failed).arg(ended);
    return text;
}

void RemoveEndedJob(CConverterDlg& dialog, int index)
{
    // Jobs sit one row lower in the list than in the array: job 0 is row 1.
    dialog.m_listPending->DeleteString(index + 1);
    dialog.m_jobs.removeAt(index);
}

}  // namespace engine
