// A live main window for the engine's tests: created on the offscreen
// platform, with message boxes answered by script and every handler of the
// engine in reach.
#pragma once

#include "app/converter_dlg.h"
#include "ui/shell_dialogs.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <ostream>
#include <functional>
#include <memory>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Answers every message box at once (OK, or Yes where it asks) and keeps
// what they said.
class AnsweringShell : public ShellDialogs {
public:
    AnsweringShell() { InstallAsCurrent(); }
    ~AnsweringShell() override { RestorePrevious(); }

    int ShowMessageBox(const QString& caption, const QString& text, unsigned type) override;
    std::optional<QString> ShowFileDialog(const FileDialogRequest&) override { return std::nullopt; }
    void Clear()
    {
        boxes.clear();
        boxTypes.clear();
    }

    QStringList boxes;
    std::vector<unsigned> boxTypes;  // as shown: buttons and icon
    // Run inside the next message box, as if the user acted while it is
    // open; cleared when used.
    std::function<void()> duringNextBox;
};

// The engine's handlers and the window's state, as the tests drive them.
class DialogTestAccess {
public:
    DialogTestAccess();
    ~DialogTestAccess();

    CConverterDlg& dialog() { return *m_dialog; }

    // Queues a job as the user does: the three fields, then "+".
    void AddJob(const QString& input, const QString& output, const QString& frameRate = {});
    // The buttons, pressed as a user presses them (nothing when disabled).
    void Click(int id);
    // Double-click on a row of the pending list.
    void DoubleClickPending(int row);
    void DropFiles(const QStringList& names);
    void ClearCompleted();
    // Double-click on a row of the results list: the job goes back to the queue.
    void TakeBackResult(int row);
    // One tick of a timer, as the window delivers it.
    void Tick(UINT_PTR id);
    void Notify();
    // Handles what is waiting in the window's event queue.
    void ProcessEvents();
    // Lets events in until `done` holds or the time is up; false then.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

    bool Enabled(int id);
    QString Text(int id);
    QStringList PendingRows();
    QStringList DoneRows();
    bool Running() const { return m_dialog->m_pGraph != nullptr; }
    bool GraphReleased() const;

    AnsweringShell shell;

private:
    std::unique_ptr<CConverterDlg> m_dialog;
};
