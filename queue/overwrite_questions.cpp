/*
 * Decides output by output whether a batch may overwrite: counts made up front choose the buttons
 * of each box, and an answer for all is remembered.
 */
#include "queue/overwrite_questions.h"

#include "queue/paths.h"
#include "ui/shell_dialogs.h"

OverwriteQuestions::OverwriteQuestions(QStringList outputs)
    : m_outputs(std::move(outputs)), m_questionsFrom(static_cast<size_t>(m_outputs.size()) + 1, 0)
{
    // If the first and third of three outputs exist, the counts are 2, 1, 1, 0; the extra 0 lets
    // MayWrite look past the last output.
    for (qsizetype i = m_outputs.size() - 1; i >= 0; --i)
        m_questionsFrom[static_cast<size_t>(i)] =
            m_questionsFrom[static_cast<size_t>(i) + 1] + (SomethingExistsAt(m_outputs[i]) ? 1 : 0);
}

bool OverwriteQuestions::MayWrite(qsizetype index)
{
    const QString& output = m_outputs[index];
    // Looked at again now: an earlier question may have been open while a
    // conversion wrote this very file, or removed it.
    if (!SomethingExistsAt(output))
        return true;
    if (m_answerForAll)
        return *m_answerForAll;
    const bool othersAhead = m_questionsFrom[static_cast<size_t>(index) + 1] > 0;
    const int answer = AfxMessageBox(QStringLiteral("Overwrite file?\n") + output,
                                     (othersAhead ? MB_YESNOTOALL : MB_YESNO) | MB_ICONQUESTION);
    if (answer == IDYESTOALL || answer == IDNOTOALL)
        m_answerForAll = answer == IDYESTOALL;
    return answer == IDYES || answer == IDYESTOALL;
}
