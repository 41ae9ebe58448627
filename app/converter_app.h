// The application object: starts the toolkit, runs the main window modally
// and ends the program when that window closes.
#pragma once

class QWidget;

class CConverterApp {
public:
    // The toolkit's start-up: makes the QApplication, then InitInstance.
    // Returns the process's exit code.
    int Run(int argc, char** argv);

    // Runs the main window; returns false, as nothing is left to do after it.
    bool InitInstance();

    QWidget* m_pMainWnd = nullptr;
};

// Sets the application's name, version and desktop entry on the running
// QApplication.
void SetApplicationMetadata();
