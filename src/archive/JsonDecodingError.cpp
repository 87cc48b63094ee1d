/*
 * Builds the error message from the coding path and the problem, and keeps the path for callers to
 * read.
 */
#include "archive/JsonDecodingError.h"

#include <utility>

namespace corvel {

namespace {

QString messageFor(const QString &codingPath, const QString &problem)
{
    // Document-level failures, such as parse errors, pass an empty path, so the message names no
    // place.
    if (codingPath.isEmpty())
        return QStringLiteral("The data could not be read: %1.").arg(problem);
    return QStringLiteral("The data could not be read at \"%1\": %2.").arg(codingPath, problem);
}

} // namespace

JsonDecodingError::JsonDecodingError(QString codingPath, const QString &problem)
    : Error(messageFor(codingPath, problem))
    , m_codingPath(std::move(codingPath))
{
}

} // namespace corvel
