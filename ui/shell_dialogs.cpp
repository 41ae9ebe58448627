/*
 * Shows message boxes and file choosers through a replaceable ShellDialogs object. AfxMessageBox
 * and CFileDialog::DoModal go to ShellDialogs::Current, which is the Qt-based DesktopDialogs until
 * another object installs itself. DesktopDialogs translates the classic flags into Qt settings and
 * the pressed button back into a classic id, so callers see no Qt button values. The current
 * object is one pointer shared by the whole program.
 */
#include "ui/shell_dialogs.h"

#include "ui/file_filters.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

QMessageBox::Icon BoxIcon(unsigned type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// An unlisted type, MB_OK among them, gets a single OK button, so there is always a way to answer.
QMessageBox::StandardButtons BoxButtons(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case MB_YESNOTOALL:
        return QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll;
    default:
        return QMessageBox::Ok;
    }
}

int AnswerId(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::YesToAll:
        return IDYESTOALL;
    case QMessageBox::NoToAll:
        return IDNOTOALL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    // Cancel itself lands here too, along with a result that is no known button.
    default:
        return IDCANCEL;
    }
}

class DesktopDialogs final : public ShellDialogs {
public:
    int ShowMessageBox(const QString& caption, const QString& text, unsigned type) override
    {
        QMessageBox box(BoxIcon(type), caption, text, BoxButtons(type), QApplication::activeWindow());
        // Plain text keeps a file name or message that contains markup characters from being read
        // as rich text.
        box.setTextFormat(Qt::PlainText);
        // With two No buttons the box cannot tell which one Escape means.
        if ((type & MB_TYPEMASK) == MB_YESNOTOALL)
            box.setEscapeButton(QMessageBox::No);
        return AnswerId(box.exec());
    }

    std::optional<QString> ShowFileDialog(const FileDialogRequest& request) override
    {
        QFileDialog dialog(QApplication::activeWindow());
        // Qt's own chooser, so that the patterns mean the same everywhere.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The labels already name their patterns, as in "All files (*.*)", so the bracketed part
        // that QtNameFilters adds is hidden from the list.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(request.open && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                               : QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so the question is switched off unless the
        // caller's flags request it.
        if (!(request.flags & OFN_OVERWRITEPROMPT))
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!(request.flags & OFN_HIDEREADONLY) && request.open)
            dialog.setOption(QFileDialog::ReadOnly);
        dialog.setNameFilters(QtNameFilters(request.filter));
        dialog.setDefaultSuffix(request.defaultExt);
        if (!request.fileName.isEmpty())
            dialog.selectFile(request.fileName);
        // An empty optional means the user backed out, which DoModal reports as IDCANCEL.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
    }
};

// Returns a reference to the pointer itself, so that installing and restoring can reassign it. The
// static locals are made on first use, which keeps this independent of the initialization order of
// other globals.
ShellDialogs*& CurrentDialogs()
{
    static DesktopDialogs desktop;
    static ShellDialogs* current = &desktop;
    return current;
}

}  // namespace

QString AppTitle()
{
    // The program's path is known only once an application object exists; before that the title is
    // empty.
    if (!QCoreApplication::instance())
        return {};
    // Only the last suffix is cut: "app.1.exe" gives "app.1".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

unsigned EffectiveBoxType(unsigned type)
{
    // A plain OK box without an icon gets the exclamation mark; any other button set or a chosen
    // icon passes unchanged.
    if ((type & MB_TYPEMASK) == MB_OK && (type & MB_ICONMASK) == 0)
        return type | MB_ICONEXCLAMATION;
    return type;
}

int AfxMessageBox(const QString& text, unsigned type)
{
    return ShellDialogs::Current().ShowMessageBox(AppTitle(), text, EffectiveBoxType(type));
}

CFileDialog::CFileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName, unsigned flags,
                         const QString& filter)
    : m_request{openFileDialog, defaultExt, fileName, flags, filter}
{
}

int CFileDialog::DoModal()
{
    const std::optional<QString> chosen = ShellDialogs::Current().ShowFileDialog(m_request);
    if (!chosen)
        return IDCANCEL;
    // Set only on success, so after a cancel the path from an earlier run stays.
    m_pathName = *chosen;
    return IDOK;
}

ShellDialogs& ShellDialogs::Current()
{
    return *CurrentDialogs();
}

void ShellDialogs::InstallAsCurrent()
{
    // Remembers just the object it replaces, so nested installs must be undone in reverse order.
    m_previous = std::exchange(CurrentDialogs(), this);
    m_installed = true;
}

void ShellDialogs::RestorePrevious()
{
    // The flag makes a restore without an install, or a second restore, leave the current object
    // alone.
    if (m_installed)
        CurrentDialogs() = m_previous;
    m_installed = false;
}
