/*
 * Picks the archive folder for this run from CORVEL_LIBRARY or the standard data location, and
 * turns a path into its absolute, cleaned form.
 */
#include "LibraryRoot.h"

#include <QDir>
#include <QStandardPaths>

namespace corvel {

QString LibraryRoot::fromEnvironment()
{
    QString value = qEnvironmentVariable("CORVEL_LIBRARY");
    if (value.isEmpty())
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvel");
    if (value == QLatin1String("~"))
        return QDir::homePath();
    if (value.startsWith(QLatin1String("~/")))
        return QDir::homePath() + value.mid(1);
    return value;
}

QString LibraryRoot::standardized(const QString &root)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(root));
}

} // namespace corvel
