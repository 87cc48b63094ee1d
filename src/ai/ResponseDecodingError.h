#pragma once

#include "support/Error.h"

namespace corvel {

// Data that should have been JSON of a known shape was not: an answer body that does not
// decode, or a schema text that does not parse.
class ResponseDecodingError : public Error
{
public:
    explicit ResponseDecodingError(const QString &detail = QString())
        : Error(QStringLiteral("The data could not be read because it is not in the correct format."))
        , m_detail(detail)
    {
    }

    // What exactly did not fit, for logs and tests.
    const QString &detail() const noexcept { return m_detail; }

private:
    QString m_detail;
};

} // namespace corvel
