/*
 * Builds the message from the action, the quoted path and the system's text for errno, keeping
 * errno and path too.
 */
#include "support/FileSystemError.h"

#include <cstring>
#include <utility>

namespace corvel {

FileSystemError::FileSystemError(int errorNumber, const QString &action, QString path)
    : Error(QStringLiteral("Could not %1 “%2”: %3.").arg(action, path, QString::fromLocal8Bit(std::strerror(errorNumber))))
    , m_errorNumber(errorNumber)
    , m_path(std::move(path))
{
}

} // namespace corvel
