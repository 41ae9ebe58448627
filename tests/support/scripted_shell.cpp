/*
 * Installs itself as the current shell while it lives and answers dialogs from two separate
 * queues, one for boxes and one for file choosers. Each request is recorded first, then takes the
 * front answer, runs its callback and returns. Order is therefore kept within each queue, but not
 * checked between boxes and choosers.
 */
#include "tests/support/scripted_shell.h"

#include <gtest/gtest.h>

ScriptedShell::ScriptedShell()
{
    InstallAsCurrent();
}

ScriptedShell::~ScriptedShell()
{
    RestorePrevious();
}

void ScriptedShell::AnswerBox(int answer, std::function<void()> whileOpen)
{
    m_boxAnswers.push_back({answer, std::move(whileOpen)});
}

void ScriptedShell::ChooseFile(std::optional<QString> path, std::function<void()> whileOpen)
{
    m_fileAnswers.push_back({std::move(path), std::move(whileOpen)});
}

QStringList ScriptedShell::BoxTexts() const
{
    QStringList texts;
    for (const ShownBox& box : m_boxes)
        texts.append(box.text);
    return texts;
}

int ScriptedShell::ShowMessageBox(const QString& caption, const QString& text, unsigned type)
{
    m_boxes.push_back({caption, text, type});
    if (m_boxAnswers.empty()) {
        if ((type & MB_TYPEMASK) == MB_OK)
            return IDOK;
        ADD_FAILURE() << "unscripted question: " << text.toStdString();
        const unsigned buttons = type & MB_TYPEMASK;
        return buttons == MB_YESNO || buttons == MB_YESNOTOALL ? IDNO : IDCANCEL;
    }
    // The answer leaves the queue before its callback runs, so a box opened from inside the
    // callback takes the next answer, and the callback may script more.
    BoxAnswer next = std::move(m_boxAnswers.front());
    m_boxAnswers.pop_front();
    if (next.whileOpen)
        next.whileOpen();
    return next.answer;
}

std::optional<QString> ScriptedShell::ShowFileDialog(const FileDialogRequest& request)
{
    m_fileDialogs.push_back(request);
    if (m_fileAnswers.empty()) {
        ADD_FAILURE() << "unscripted file chooser";
        return std::nullopt;
    }
    FileAnswer next = std::move(m_fileAnswers.front());
    m_fileAnswers.pop_front();
    if (next.whileOpen)
        next.whileOpen();
    return next.path;
}
