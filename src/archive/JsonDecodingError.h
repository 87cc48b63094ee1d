#pragma once

#include "support/Error.h"

namespace corvel {

// A JSON document or one of its values did not have the form a record needs. The
// coding path names the place, for example "recordings[3].transcript.segments[12].start".
class JsonDecodingError : public Error
{
public:
    JsonDecodingError(QString codingPath, const QString &problem);

    const QString &codingPath() const noexcept { return m_codingPath; }

private:
    QString m_codingPath;
};

} // namespace corvel
