// The application object: starts the toolkit, runs the main window modally
// and ends the program when that window closes.
#pragma once

#include <QStringList>

class QWidget;

class CConverterApp {
public:
    // Reads the command line; answers --help and --version before anything
    // needs a display; otherwise makes the QApplication, then InitInstance.
    // Returns the process's exit code: 2 for a wrong command line.
    int Run(int argc, char** argv);

    // Runs the main window with m_files queued; returns false, as nothing
    // is left to do after it.
    bool InitInstance();

    QWidget* m_pMainWnd = nullptr;
    // The files named on the command line, absolute, queued as dropped
    // files are before the window shows.
    QStringList m_files;
};

// Sets the application's name, version and desktop entry on the running
// QApplication.
void SetApplicationMetadata();
