/*
 * Drives a real CConverterDlg from a test without a user. Input goes in by filling its fields,
 * clicking its buttons or calling its handlers directly, and results are read back from its
 * controls and members. Message boxes raised on the way end in AnsweringShell, which records them
 * and returns an answer without blocking. Events posted to the window are handled only when a test
 * lets them in through ProcessEvents or WaitFor.
 */
#include "dialog_harness.h"

#include "ui/list_box.h"
#include "ui/numeric_edit.h"
#include "ui/resource.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

int AnsweringShell::ShowMessageBox(const QString&, const QString& text, unsigned type)
{
    boxes << text;
    boxTypes.push_back(type);
    // The action is taken out before it runs, so a box that it opens itself does not start it
    // again. The text is already recorded by then, so the action can look at it.
    if (auto act = std::exchange(duringNextBox, nullptr))
        act();
    return (type & MB_TYPEMASK) == MB_YESNO || (type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK;
}

// The shell member is declared before the dialog and so is installed first; boxes shown while the
// window is created or closed are answered too.
DialogTestAccess::DialogTestAccess() : m_dialog(std::make_unique<CConverterDlg>())
{
    m_dialog->Create();
    m_dialog->show();
}

DialogTestAccess::~DialogTestAccess()
{
    // Whatever a test leaves running is stopped as closing the window does.
    m_dialog->OnCloseWindow();
    m_dialog.reset();
    // Objects given to deleteLater are not destroyed by a plain processEvents outside an event
    // loop, so their deletion is asked for by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void DialogTestAccess::AddJob(const QString& input, const QString& output, const QString& frameRate)
{
    m_dialog->m_editInput->setText(input);
    m_dialog->m_editOutput->setText(output);
    m_dialog->m_editFrameRate->setText(frameRate);
    // The question about an existing output is answered, and not kept.
    const qsizetype boxes = shell.boxes.size();
    Click(IDC_ADD);
    // Cuts both lists back to their length before the click, which keeps them in step and leaves
    // earlier boxes in place.
    shell.boxes.resize(boxes);
    shell.boxTypes.resize(static_cast<size_t>(boxes));
}

void DialogTestAccess::Click(int id)
{
    if (auto* button = qobject_cast<QAbstractButton*>(m_dialog->GetDlgItem(id)))
        button->click();
}

void DialogTestAccess::DoubleClickPending(int row)
{
    // Selection first, then the double-click, in the order in which a real double-click would
    // reach the handlers.
    m_dialog->m_listPending->SetCurSel(row);
    m_dialog->OnSelchangePending();
    m_dialog->OnDblclkPending();
}

void DialogTestAccess::DropFiles(const QStringList& names) { m_dialog->OnDropFiles(names); }
void DialogTestAccess::ClearCompleted() { m_dialog->OnClearComplete(); }

void DialogTestAccess::TakeBackResult(int row)
{
    m_dialog->m_listDone->SetCurSel(row);
    m_dialog->OnDblclkDone();
}
void DialogTestAccess::Tick(UINT_PTR id) { m_dialog->OnTimer(id); }
void DialogTestAccess::Notify() { m_dialog->OnGraphNotify(0, 0); }

void DialogTestAccess::ProcessEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of zero. The time is checked between rounds only, and a slow event handler can carry the wait
// past the limit.
bool DialogTestAccess::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

bool DialogTestAccess::Enabled(int id)
{
    QWidget* control = m_dialog->GetDlgItem(id);
    return control && control->isEnabled();
}

QString DialogTestAccess::Text(int id)
{
    QWidget* control = m_dialog->GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    // A missing control, or one of another kind, reads as a null string.
    return {};
}

QStringList DialogTestAccess::PendingRows()
{
    QStringList rows;
    for (int i = 0; i < m_dialog->m_listPending->GetCount(); ++i)
        rows << m_dialog->m_listPending->GetText(i);
    return rows;
}

QStringList DialogTestAccess::DoneRows()
{
    QStringList rows;
    for (int i = 0; i < m_dialog->m_listDone->GetCount(); ++i)
        rows << m_dialog->m_listDone->GetText(i);
    return rows;
}

bool DialogTestAccess::GraphReleased() const
{
    // Stricter than Running, which looks at the graph pointer alone: one interface pointer left
    // behind would still hold a reference.
    return !m_dialog->m_pGraph && !m_dialog->m_pControl && !m_dialog->m_pEvent && !m_dialog->m_pSeeking;
}
