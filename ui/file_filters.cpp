/*
 * Splits a classic filter string into label and pattern pairs and writes each as a Qt name filter:
 * "Video|*.avi; *.mpg||" gives "Video (*.avi *.mpg)".
 */
#include "ui/file_filters.h"

QStringList QtNameFilters(const QString& classicFilter)
{
    QStringList parts = classicFilter.split(u'|');
    // The closing "||" leaves two empty parts, which would otherwise pair up as an extra filter
    // without a name.
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.removeLast();
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& raw : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString pattern = raw.trimmed();
            if (!pattern.isEmpty())
                patterns.append(pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        filters.append(parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters;
}
