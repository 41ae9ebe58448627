#include "app/converter_app.h"

#include "app/com_startup.h"
#include "app/converter_dlg.h"
#include "app/exit_signals.h"
#include "app/version.h"

#include <QApplication>

void SetApplicationMetadata()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(version::kProductName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version::kVersionString));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(version::kInternalName));
}

int CConverterApp::Run(int argc, char** argv)
{
    QApplication application(argc, argv);
    InitInstance();
    return 0;
}

bool CConverterApp::InitInstance()
{
    SetApplicationMetadata();
    int exitSignal = 0;
    {
        CConverterDlg dialog;
        m_pMainWnd = &dialog;
        {
            ExitSignals exitSignals(dialog);
            dialog.DoModal();
            exitSignal = exitSignals.Received();
        }
        // Whether or not the start succeeded, as the window's start-up left it.
        TheComStartup().uninitialize();
        m_pMainWnd = nullptr;
    }
    EndBySignal(exitSignal);
    return false;
}
