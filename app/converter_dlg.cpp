/*
 * Builds the main window and turns Qt's events into calls of its handlers. Create makes the
 * controls from a template, DoDataExchange points the members at them, OnInitDialog sets the
 * starting state, and DoModal then runs the window. Graph notifications and timer ticks arrive as
 * Qt events and leave as OnGraphNotify and OnTimer, with m_timerIds translating Qt's timer
 * numbers. Enter and Escape act by clicking buttons, so they cannot issue a command whose button
 * is disabled.
 */
#include "app/converter_dlg.h"

#include "app/com_startup.h"
#include "app/graph_notify_event.h"
#include "ui/app_icon.h"
#include "ui/color_label.h"
#include "ui/dialog_template.h"
#include "ui/list_box.h"
#include "ui/numeric_edit.h"
#include "ui/progress_ctrl.h"
#include "ui/resource.h"
#include "ui/shell_dialogs.h"
#include "ui/static_text.h"
#include "ui/template_builder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimerEvent>

#include <chrono>
#include <type_traits>

const QString CConverterDlg::kNewItemRow = QStringLiteral("            <--New Item-->");

CConverterDlg::CConverterDlg(QWidget* parent) : QDialog(parent), m_hIcon(AppIcon())
{
    // A window of its own (with a taskbar button) that can be minimised but
    // neither maximised nor resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

CConverterDlg::~CConverterDlg() = default;

void CConverterDlg::Create()
{
    // The application calls this before it queues files, and DoModal calls it again; a second pass
    // would build the controls twice and empty the queue.
    if (m_bCreated)
        return;
    m_bCreated = true;

    const DialogTemplate& dialogTemplate = ConverterDialogTemplate();
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    const DialogUnits units = DialogUnits::FromFont(font());
    setFixedSize(units.ToPixels(dialogTemplate.cx, dialogTemplate.cy));
    setAcceptDrops((dialogTemplate.exStyle & WS_EX_ACCEPTFILES) != 0);

    // DoDataExchange casts these two controls to CNumericEdit and CColorLabel, so the factories
    // must make those classes.
    const QHash<int, ControlFactory> ownClasses = {
        {IDC_FRAMERATE, [](const ControlTemplate&, QWidget* parent) { return new CNumericEdit(parent); }},
        {IDC_DONE_COMMENT,
         [](const ControlTemplate& c, QWidget* parent) {
             auto* label = new CColorLabel(parent);
             label->setText(QString::fromUtf8(c.caption));
             label->setWordWrap(true);
             return label;
         }},
    };
    m_controls = BuildControls(this, dialogTemplate, units, ownClasses);

    // The start-up changes to the controls come before ConnectMessageMap, so they reach no handler
    // connected there.
    OnInitDialog();
    ConnectMessageMap();
    // The dialog manager's choice: the first control that takes tab stops.
    if (QWidget* first = GetDlgItem(IDOK))
        first->setFocus(Qt::OtherFocusReason);
}

int CConverterDlg::DoModal()
{
    Create();
    return exec();
}

void CConverterDlg::DoDataExchange()
{
    // The cast's target class is taken from the member itself. A missing control or one of another
    // class gives null, which the assertion catches in builds that keep assertions.
    auto bind = [this](auto*& member, int id) {
        member = qobject_cast<std::remove_reference_t<decltype(*member)>*>(GetDlgItem(id));
        Q_ASSERT(member);
    };
    bind(m_editInput, IDC_INPUT);
    bind(m_editOutput, IDC_OUTPUT);
    bind(m_listPending, IDC_PENDING_LIST);
    bind(m_editFrameRate, IDC_FRAMERATE);
    bind(m_listDone, IDC_DONE_LIST);
    bind(m_stDoneIn, IDC_DONE_IN);
    bind(m_stDoneOut, IDC_DONE_OUT);
    bind(m_stDoneFps, IDC_DONE_FPS);
    bind(m_labelDoneComment, IDC_DONE_COMMENT);
    bind(m_stDoneElapsed, IDC_DONE_ELAPSED);
    bind(m_stCurIn, IDC_CUR_IN);
    bind(m_stCurOut, IDC_CUR_OUT);
    bind(m_stCurFps, IDC_CUR_FPS);
    bind(m_stCurElapsed, IDC_CUR_ELAPSED);
    bind(m_progress, IDC_PROGRESS);
    bind(m_btnPause, IDC_PAUSE);
}

bool CConverterDlg::OnInitDialog()
{
    DoDataExchange();
    setWindowIcon(m_hIcon);
    m_listPending->AddString(kNewItemRow);
    m_nPending = 0;
    // A queue with nothing pending still holds one empty job, so m_jobs has m_nPending + 1 entries
    // here: 0 + 1.
    m_jobs = {ConversionJob{}};
    ResetDoneDisplay();
    ResetCurrentDisplay();
    EnableQueueControls(true);
    if (FAILED(TheComStartup().initialize(nullptr)))
        AfxMessageBox(QStringLiteral("COM creation error.  No files can be converted."), MB_OK);
    return true;
}

QWidget* CConverterDlg::GetDlgItem(int id) const
{
    return m_controls.value(id, nullptr);
}

void CConverterDlg::PostGraphNotify(uint32_t message, LONG_PTR instanceData)
{
    // postEvent may be called from any thread and takes ownership of the event, which Qt deletes
    // after delivery.
    QCoreApplication::postEvent(this, new GraphNotifyEvent(message, instanceData));
}

uint32_t CConverterDlg::SetTimer(UINT_PTR id, unsigned elapseMs)
{
    // Without this, setting an id twice would leave two Qt timers ticking for it.
    KillTimer(id);
    const int qtId = startTimer(std::chrono::milliseconds(elapseMs), Qt::PreciseTimer);
    if (qtId == 0)
        return 0;
    m_timerIds.insert(qtId, id);
    return static_cast<uint32_t>(id);
}

bool CConverterDlg::KillTimer(UINT_PTR id)
{
    // The hash is keyed by Qt's number, so our id has to be searched for by value. SetTimer keeps
    // at most one entry for an id, so the first match is enough.
    for (auto it = m_timerIds.begin(); it != m_timerIds.end(); ++it) {
        if (it.value() == id) {
            killTimer(it.key());
            m_timerIds.erase(it);
            return true;
        }
    }
    return false;
}

void CConverterDlg::OnPaint()
{
    if (!isMinimized())
        return;
    // A minimised window shows the icon in the middle of its client area.
    QPainter painter(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
    // The added 1 rounds an odd gap up: width 101 and icon 32 give (101 - 32 + 1) / 2 = 35.
    const int x = (width() - iconSize + 1) / 2;
    const int y = (height() - iconSize + 1) / 2;
    m_hIcon.paint(&painter, QRect(x, y, iconSize, iconSize));
}

QIcon CConverterDlg::OnQueryDragIcon() const
{
    return m_hIcon;
}

bool CConverterDlg::event(QEvent* e)
{
    if (e->type() == GraphNotifyEvent::EventType()) {
        const auto* notify = static_cast<GraphNotifyEvent*>(e);
        if (notify->Message() == WM_GRAPHNOTIFY)
            OnGraphNotify(0, notify->InstanceData());
        return true;
    }
    return QDialog::event(e);
}

void CConverterDlg::timerEvent(QTimerEvent* e)
{
    const auto it = m_timerIds.constFind(e->timerId());
    if (it == m_timerIds.constEnd()) {
        QDialog::timerEvent(e);
        return;
    }
    // The id is passed by value, so OnTimer may kill its own timer, which erases this entry, while
    // it runs.
    OnTimer(it.value());
}

void CConverterDlg::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    OnPaint();
}

// Enter and Escape as a dialog manager answers them: Enter presses the
// focused button, or else issues Convert; Escape issues Quit.
void CConverterDlg::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
            button->click();
        else
            SendDialogCommand(IDOK);
        e->accept();
        return;
    case Qt::Key_Escape:
        SendDialogCommand(IDCANCEL);
        e->accept();
        return;
    default:
        // Goes straight to QWidget, passing over QDialog's own key handling, so the dialog's
        // answers to keys are the ones above.
        QWidget::keyPressEvent(e);
    }
}

void CConverterDlg::SendDialogCommand(int id)
{
    auto* button = qobject_cast<QPushButton*>(GetDlgItem(id));
    if (button && button->isEnabled())
        button->click();
}

// Quit, Escape and the close box all end here.
void CConverterDlg::reject()
{
    // Must come first: QDialog::reject hides the window and ends the modal loop, and a running
    // conversion has to be stopped before that.
    OnCloseWindow();
    QDialog::reject();
}

// Convert starts conversions; it never ends the window.
void CConverterDlg::accept() {}
