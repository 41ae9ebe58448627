#include "app/converter_app.h"

#include "app/com_startup.h"
#include "app/command_line.h"
#include "app/converter_dlg.h"
#include "app/exit_signals.h"
#include "app/version.h"
#include "platform/graph/graph_teardown.h"

#include <QApplication>

#include <cstdio>
#include <optional>

namespace {

// The exit code when the command line is answered without the window, or
// nothing when the window is to run.
std::optional<int> AnswerWithoutWindow(const CommandLine& line)
{
    switch (line.action) {
    case CommandLine::Action::Run:
        return std::nullopt;
    case CommandLine::Action::UsageError:
        std::fputs(line.text.toLocal8Bit().constData(), stderr);
        return 2;
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion:
        break;
    }
    std::fputs(line.text.toLocal8Bit().constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

void SetApplicationMetadata()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(version::kProductName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version::kVersionString));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(version::kAppId));
}

int CConverterApp::Run(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> code = AnswerWithoutWindow(ReadEarlyCommandLine(arguments)))
        return *code;

    QApplication application(argc, argv);
    const CommandLine line = ReadCommandLine(QCoreApplication::arguments());
    if (const std::optional<int> code = AnswerWithoutWindow(line))
        return *code;
    m_files = line.files;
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
        dialog.Create();
        {
            // From here a logout or kill closes the window as its close
            // box does, also while a command line's question is open.
            ExitSignals exitSignals(dialog);
            dialog.QueueFiles(m_files);
            if (!exitSignals.Received())
                dialog.DoModal();
            exitSignal = exitSignals.Received();
        }
        // The window is gone; a graph it let go of may still be coming down,
        // its writer's unfinished file not yet removed.
        platform::WaitForTeardowns();
        // Whether or not the start succeeded, as the window's start-up left it.
        TheComStartup().uninitialize();
        m_pMainWnd = nullptr;
    }
    EndBySignal(exitSignal);
    return false;
}
