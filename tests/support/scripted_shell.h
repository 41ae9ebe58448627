// Message boxes and file choosers answered by the test instead of a user.
// While a ScriptedShell lives it is the ShellDialogs in force: every box and
// chooser the program opens is recorded and answered from the script, in
// order. A box nobody scripted is answered OK when it has only an OK button;
// a question or a chooser nobody scripted fails the test and is answered
// No / Cancel.
#pragma once

#include "ui/shell_dialogs.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

struct ShownBox {
    QString caption;
    QString text;
    unsigned type;  // buttons and icon as shown (MB_...)

    unsigned Buttons() const { return type & MB_TYPEMASK; }
    unsigned Icon() const { return type & MB_ICONMASK; }
};

class ScriptedShell final : public ShellDialogs {
public:
    ScriptedShell();
    ~ScriptedShell() override;
    ScriptedShell(const ScriptedShell&) = delete;
    ScriptedShell& operator=(const ScriptedShell&) = delete;

    // The next box is answered with `answer` (IDYES, IDNO, IDOK...).
    // `whileOpen` runs while the box is open, before it is answered: what
    // the program's other handlers do inside the box's event loop.
    void AnswerBox(int answer, std::function<void()> whileOpen = {});
    // The next chooser returns `path`; nothing means the user cancels it.
    void ChooseFile(std::optional<QString> path, std::function<void()> whileOpen = {});

    const std::vector<ShownBox>& Boxes() const { return m_boxes; }
    QStringList BoxTexts() const;
    const std::vector<FileDialogRequest>& FileDialogs() const { return m_fileDialogs; }
    // Answers scripted but never asked for.
    size_t UnusedAnswers() const { return m_boxAnswers.size() + m_fileAnswers.size(); }

    int ShowMessageBox(const QString& caption, const QString& text, unsigned type) override;
    std::optional<QString> ShowFileDialog(const FileDialogRequest& request) override;

private:
    struct BoxAnswer {
        int answer;
        std::function<void()> whileOpen;
    };
    struct FileAnswer {
        std::optional<QString> path;
        std::function<void()> whileOpen;
    };
    std::deque<BoxAnswer> m_boxAnswers;
    std::deque<FileAnswer> m_fileAnswers;
    std::vector<ShownBox> m_boxes;
    std::vector<FileDialogRequest> m_fileDialogs;
};
