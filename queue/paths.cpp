#include "queue/paths.h"

#include <QFileInfo>

QString DeriveOutputPath(const QString& inputPath)
{
    const qsizetype nameStart = inputPath.lastIndexOf(u'/') + 1;
    const qsizetype dot = inputPath.lastIndexOf(u'.');
    if (dot > nameStart)
        return inputPath.left(dot) + QStringLiteral(".rvf");
    return inputPath + QStringLiteral(".rvf");
}

bool SomethingExistsAt(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
