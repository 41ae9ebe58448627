// Files dropped on the main window from a file manager. Only local files
// are taken; each becomes a job (OnDropFiles). The drop is taken in first
// and handled once the drag is over, so that a question about one of the
// names never holds the file manager's drag open.
#include "app/converter_dlg.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QUrl>

namespace {

QStringList LocalFiles(const QMimeData* data)
{
    QStringList names;
    if (!data || !data->hasUrls())
        return names;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            names.append(url.toLocalFile());
    return names;
}

}  // namespace

void CConverterDlg::dragEnterEvent(QDragEnterEvent* e)
{
    if (!LocalFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void CConverterDlg::dragMoveEvent(QDragMoveEvent* e)
{
    if (!LocalFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void CConverterDlg::dropEvent(QDropEvent* e)
{
    const QStringList names = LocalFiles(e->mimeData());
    if (names.isEmpty())
        return;
    e->acceptProposedAction();
    QMetaObject::invokeMethod(this, [this, names] { OnDropFiles(names); }, Qt::QueuedConnection);
}
