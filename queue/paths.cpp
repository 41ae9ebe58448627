/*
 * Names the output for an input by the engine's rule and tells whether a path is occupied.
 */
#include "queue/paths.h"

#include "engine/output_name.h"

#include <QFileInfo>

QString DeriveOutputPath(const QString& inputPath)
{
    return QString::fromStdString(engine::DerivedOutputPath(inputPath.toStdString()));
}

bool SomethingExistsAt(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // exists() follows links, so a dangling one needs the second test.
    return info.exists() || info.isSymLink();
}
