// The commands with which the user fills and edits the queue and reviews
// the results. Every question and file chooser here is modal and lets other
// handlers run (a job may end meanwhile), so counts and indices are read
// after it returns, never kept across it.
#include "app/converter_dlg.h"
#include "engine/engine_texts.h"
#include "engine/frame_rate.h"

#include "queue/overwrite_questions.h"
#include "queue/paths.h"
#include "ui/color_label.h"
#include "ui/file_filters.h"
#include "ui/list_box.h"
#include "ui/numeric_edit.h"
#include "ui/shell_dialogs.h"
#include "ui/static_text.h"

#include <QLineEdit>
#include <QLocale>

namespace {
constexpr COLORREF kFailedColor = 0x000000FF;     // red
constexpr COLORREF kSucceededColor = 0x00FF0000;  // blue
}  // namespace

void CConverterDlg::OnBrowseInput()
{
    CFileDialog dialog(true, QStringLiteral("avi"), {}, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                       kOpenFileFilter);
    if (dialog.DoModal() != IDOK)
        return;
    m_editInput->setText(dialog.GetPathName());
    if (!m_editOutput->text().isEmpty())
        return;
    m_editOutput->setText(DeriveOutputPath(m_editInput->text()));
}

void CConverterDlg::OnBrowseOutput()
{
    CFileDialog dialog(false, QStringLiteral("rvf"), {}, OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       kSaveFileFilter);
    if (dialog.DoModal() == IDOK)
        m_editOutput->setText(dialog.GetPathName());
}

namespace {

// A rate the writer would refuse is said at once, as the command line
// does, not after the job has waited its turn; the fields keep their texts
// so that the rate can be mended.
bool RateRefused(const QString& rateText)
{
    const std::string refused =
        engine::RefusedFrameRate(rateText.toStdString(), QLocale().decimalPoint().toStdString());
    if (refused.empty())
        return false;
    AfxMessageBox(QString::fromStdString(refused), MB_OK);
    return true;
}

}  // namespace

void CConverterDlg::OnAddJob()
{
    ConversionJob job{m_editInput->text(), m_editOutput->text(), m_editFrameRate->text()};
    if (!job.m_strInput.isEmpty() && job.m_strOutput.isEmpty()) {
        // A typed input with no output: named and asked about as a dropped
        // file is, the question naming the output the user has not seen.
        job.m_strOutput = DeriveOutputPath(job.m_strInput);
        if (!OverwriteQuestions({job.m_strOutput}).MayWrite(0))
            return;
    } else if (SomethingExistsAt(job.m_strOutput) &&
               // Asked before the test for empty texts, so an existing output
               // with no input still asks, and then adds nothing.
               AfxMessageBox(QStringLiteral("Overwrite file?"), MB_YESNO | MB_ICONQUESTION) == IDNO) {
        return;
    }
    if (job.m_strInput.isEmpty() || job.m_strOutput.isEmpty())
        return;
    if (RateRefused(job.m_strFrameRate))
        return;
    m_jobs.insert(m_nPending, job);
    ++m_nPending;
    m_listPending->AddString(job.m_strInput);
    m_editInput->clear();
    m_editOutput->clear();
    m_editFrameRate->clear();
}

void CConverterDlg::OnRemoveJob()
{
    const int selected = m_listPending->GetCurSel();
    if (m_nPending <= 0 || selected <= 0 || selected > m_nPending)
        return;
    m_jobs.removeAt(selected - 1);
    m_listPending->DeleteString(selected);
    m_editInput->clear();
    m_editOutput->clear();
    m_editFrameRate->clear();
    --m_nPending;
}

void CConverterDlg::OnUpdateJob()
{
    const int selected = m_listPending->GetCurSel();
    if (m_nPending <= 0 || selected <= 0 || selected > m_nPending)
        return;
    if (RateRefused(m_editFrameRate->text()))
        return;
    ConversionJob& job = m_jobs[selected - 1];
    job.m_strInput = m_editInput->text();
    job.m_strOutput = m_editOutput->text();
    job.m_strFrameRate = m_editFrameRate->text();
    // The row names the file that the job will convert.
    m_listPending->SetText(selected, job.m_strInput);
}

void CConverterDlg::OnSelchangePending()
{
    const int selected = m_listPending->GetCurSel();
    if (selected <= 0 || selected > m_nPending) {
        m_editInput->clear();
        m_editOutput->clear();
        m_editFrameRate->clear();
        return;
    }
    const ConversionJob& job = m_jobs[selected - 1];
    m_editInput->setText(job.m_strInput);
    m_editOutput->setText(job.m_strOutput);
    m_editFrameRate->setText(job.m_strFrameRate);
}

void CConverterDlg::OnDropFiles(const QStringList& names)
{
    QStringList outputs;
    for (const QString& name : names)
        outputs.append(name.isEmpty() ? QString() : DeriveOutputPath(name));
    OverwriteQuestions questions(outputs);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        if (name.isEmpty() || !questions.MayWrite(i))
            continue;
        m_jobs.insert(m_nPending, ConversionJob{name, outputs[i], QString()});
        ++m_nPending;
        m_listPending->AddString(name);
    }
}

void CConverterDlg::OnSelchangeDone()
{
    const int selected = m_listDone->GetCurSel();
    if (selected < 0 || selected >= m_results.size())
        return;
    const ConversionResult& result = m_results[selected];
    m_stDoneIn->setText(QStringLiteral("In: ") + result.m_strInput);
    m_stDoneOut->setText(QStringLiteral("Out: ") + result.m_strOutput);
    m_stDoneFps->setText(result.m_strFrameRate.isEmpty() ? QString(engine_texts::kDefaultRate)
                                                         : engine_texts::kRatePrefix + result.m_strFrameRate);
    m_labelDoneComment->SetTextColor(result.m_bFailed ? kFailedColor : kSucceededColor);
    m_labelDoneComment->setText(result.m_strComment);
    m_stDoneElapsed->setText(result.m_strElapsed);
}

void CConverterDlg::OnDblclkDone()
{
    const int selected = m_listDone->GetCurSel();
    if (selected < 0 || selected >= m_results.size())
        return;
    const ConversionResult& result = m_results[selected];
    const ConversionJob job{result.m_strInput, result.m_strOutput, result.m_strFrameRate};
    m_jobs.insert(m_nPending, job);
    ++m_nPending;
    m_listPending->AddString(job.m_strInput);
    m_results.removeAt(selected);
    m_listDone->DeleteString(selected);
    ResetDoneDisplay();
}

void CConverterDlg::OnClearAll()
{
    m_listDone->ResetContent();
    m_results.clear();
    ResetDoneDisplay();
}

void CConverterDlg::OnClearComplete()
{
    for (qsizetype i = 0; i < m_results.size();) {
        if (m_results[i].m_bFailed) {
            ++i;
            continue;
        }
        m_results.removeAt(i);
        m_listDone->DeleteString(static_cast<int>(i));
    }
    m_listDone->SetCurSel(-1);
    ResetDoneDisplay();
}
