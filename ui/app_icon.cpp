/*
 * Gathers every file in the :/icons resource folder into one QIcon.
 */
#include "ui/app_icon.h"

#include <QDir>

QIcon AppIcon()
{
    QIcon icon;
    for (const QFileInfo& size : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files))
        icon.addFile(size.filePath());
    return icon;
}
