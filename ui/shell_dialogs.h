// Message boxes and file choosers: the program's one seam to the desktop's
// modal dialogs. The program calls AfxMessageBox and CFileDialog; both go
// through the ShellDialogs in force, which shows the real Qt dialogs unless a
// test has put a scripted one in place (tests/support/scripted_shell.h).
#pragma once

#include "ui/standard_ids.h"

#include <QString>
#include <optional>

// Buttons of a message box (low four bits of its type).
constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_OKCANCEL = 0x00000001;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x00000002;
constexpr unsigned MB_YESNOCANCEL = 0x00000003;
constexpr unsigned MB_YESNO = 0x00000004;
constexpr unsigned MB_RETRYCANCEL = 0x00000005;
// Our own beyond the classic set: Yes, Yes to All, No, No to All, for a
// question asked about each of many files.
constexpr unsigned MB_YESNOTOALL = 0x00000007;
constexpr unsigned MB_TYPEMASK = 0x0000000F;
// Its icon (next four bits).
constexpr unsigned MB_ICONHAND = 0x00000010;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONASTERISK = 0x00000040;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_ICONMASK = 0x000000F0;

// File-chooser flags.
constexpr unsigned OFN_READONLY = 0x00000001;
constexpr unsigned OFN_OVERWRITEPROMPT = 0x00000002;
constexpr unsigned OFN_HIDEREADONLY = 0x00000004;
constexpr unsigned OFN_PATHMUSTEXIST = 0x00000800;
constexpr unsigned OFN_FILEMUSTEXIST = 0x00001000;

// The application's title: the executable's file name without its
// extension. Every message box carries it as caption.
QString AppTitle();

// The box type as it is shown: a box with only an OK button and no icon of
// its own gets the exclamation icon.
unsigned EffectiveBoxType(unsigned type);

// Shows a modal message box with the application's title as caption and
// returns the button pressed (IDOK, IDYES, IDNO...). The box runs a nested
// event loop, so other handlers may run before it returns.
int AfxMessageBox(const QString& text, unsigned type = MB_OK);

// What a file chooser is asked to show. `filter` is in the classic form:
// "label|patterns|label|patterns||", patterns separated by ';'.
struct FileDialogRequest {
    bool open = true;          // open (an existing file) or save
    QString defaultExt;        // added to a typed name without extension; no dot
    QString fileName;          // initial file name, empty for none
    unsigned flags = 0;        // OFN_...
    QString filter;
};

// A modal file chooser in the classic calling form: construct, DoModal,
// then GetPathName when DoModal returned IDOK.
class CFileDialog {
public:
    CFileDialog(bool openFileDialog, const QString& defaultExt = {}, const QString& fileName = {},
                unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const QString& filter = {});
    int DoModal();  // IDOK when a file was chosen, IDCANCEL otherwise
    QString GetPathName() const { return m_pathName; }
    const FileDialogRequest& Request() const { return m_request; }

private:
    FileDialogRequest m_request;
    QString m_pathName;
};

// The dialogs in force. Exactly one is in force at any time: the real one,
// or the one most recently constructed as an override.
class ShellDialogs {
public:
    virtual ~ShellDialogs() = default;
    // `type` is already the effective type (EffectiveBoxType).
    virtual int ShowMessageBox(const QString& caption, const QString& text, unsigned type) = 0;
    // The chosen absolute path, or nothing when the user cancelled.
    virtual std::optional<QString> ShowFileDialog(const FileDialogRequest& request) = 0;

    static ShellDialogs& Current();

protected:
    ShellDialogs() = default;
    // Puts this object in force until RestorePrevious is called.
    void InstallAsCurrent();
    void RestorePrevious();

private:
    ShellDialogs* m_previous = nullptr;
    bool m_installed = false;
};
