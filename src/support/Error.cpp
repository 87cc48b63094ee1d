/*
 * Keeps each error's message with a UTF-8 copy made once, so what() returns stable bytes.
 */
#include "support/Error.h"

#include <utility>

namespace corvel {

Error::Error(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

CancellationError::CancellationError()
    : Error(QStringLiteral("The operation was cancelled."))
{
}

} // namespace corvel
