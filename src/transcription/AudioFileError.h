#pragma once

#include "support/Error.h"

namespace corvel {

// An audio file could not be opened, decoded or written. Carries FFmpeg's error code
// (an AVERROR value, or 0 when the failure was not FFmpeg's) for callers that need it.
class AudioFileError : public Error
{
public:
    enum Operation { Open, Read, Write };

    AudioFileError(Operation operation, const QString &path, int avError);
    AudioFileError(Operation operation, const QString &path, const QString &reason);

    Operation operation() const noexcept { return m_operation; }
    const QString &path() const noexcept { return m_path; }
    int avError() const noexcept { return m_avError; }

private:
    Operation m_operation;
    QString m_path;
    int m_avError = 0;
};

} // namespace corvel
