#include "archive/ArchivePaths.h"

#include <QDir>

namespace corvel {

ArchivePaths ArchivePaths::standard()
{
    // A relative XDG_DATA_HOME is invalid by the XDG rules and would make the archive depend
    // on the working directory, so it counts as unset.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return ArchivePaths{QDir::cleanPath(dataHome + QStringLiteral("/Corvel"))};
}

} // namespace corvel
