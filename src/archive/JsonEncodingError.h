#pragma once

#include "support/Error.h"

namespace corvel {

// A record held a value that has no faithful JSON form (a non-finite number, an
// invalid date). Nothing is written when this is thrown.
class JsonEncodingError : public Error
{
public:
    JsonEncodingError(QString key, const QString &problem);

    const QString &key() const noexcept { return m_key; }

private:
    QString m_key;
};

} // namespace corvel
