// The window program as it starts for a user, with one job queued and
// started as a user would: the fields, "+", then "Convert". Run by the
// window's tests as a child process; arguments: INPUT OUTPUT.
#include "app/converter_app.h"
#include "app/converter_dlg.h"
#include "ui/resource.h"
#include "ui/standard_ids.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

QString g_input;
QString g_output;

void Press(CConverterDlg& window, int id)
{
    if (auto* button = qobject_cast<QPushButton*>(window.GetDlgItem(id)))
        button->click();
}

// Runs once the application object exists: the window is made right after,
// and the first turn of its loop queues the job and starts it.
void QueueWhenShown()
{
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<CConverterDlg*>(widget);
            if (!window)
                continue;
            window->m_editInput->setText(g_input);
            window->m_editOutput->setText(g_output);
            Press(*window, IDC_ADD);
            Press(*window, IDOK);
        }
    });
}
Q_COREAPP_STARTUP_FUNCTION(QueueWhenShown)

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    g_input = QString::fromLocal8Bit(argv[1]);
    g_output = QString::fromLocal8Bit(argv[2]);
    CConverterApp application;
    return application.Run(argc, argv);
}
