/*
 * Builds the installer's download, verification and save failures as one error type, with the
 * detail (reason, status, file name or path) inside the message.
 */
#include "transcription/ModelInstallationError.h"

namespace corvel {

ModelInstallationError ModelInstallationError::network(const QString &reason)
{
    return ModelInstallationError(QStringLiteral("The speech model could not be downloaded: %1").arg(reason));
}

ModelInstallationError ModelInstallationError::httpStatus(int status)
{
    // A status of 404 reads "…the server answered with status 404."
    return ModelInstallationError(
        QStringLiteral("The speech model could not be downloaded: the server answered with status %1.").arg(status));
}

ModelInstallationError ModelInstallationError::damagedFile(const QString &fileName)
{
    return ModelInstallationError(
        QStringLiteral("The downloaded speech model file “%1” is incomplete or damaged. Download it again.").arg(fileName));
}

ModelInstallationError ModelInstallationError::fileSystem(const QString &path, const QString &reason)
{
    // Both values are substituted in one arg call, so a path that itself contains "%2" is not
    // replaced by the reason.
    return ModelInstallationError(QStringLiteral("The speech model could not be saved to “%1”: %2").arg(path, reason));
}

} // namespace corvel
