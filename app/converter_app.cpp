#include "app/converter_app.h"

#include "app/com_startup.h"
#include "app/converter_dlg.h"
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
    {
        CConverterDlg dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        // Whether or not the start succeeded, as the window's start-up left it.
        TheComStartup().uninitialize();
        m_pMainWnd = nullptr;
    }
    return false;
}
