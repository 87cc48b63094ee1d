/*
 * Builds the message from the key and the problem, and keeps the key for callers.
 */
#include "archive/JsonEncodingError.h"

#include <utility>

namespace corvel {

JsonEncodingError::JsonEncodingError(QString key, const QString &problem)
    : Error(QStringLiteral("The value of \"%1\" could not be written: %2.").arg(key, problem))
    , m_key(std::move(key))
{
}

} // namespace corvel
