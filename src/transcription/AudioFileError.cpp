/*
 * Builds the user-facing message for a failed audio file from the operation, the file's name and a
 * reason. The reason is either given as text or taken from FFmpeg's description of an error code.
 */
#include "transcription/AudioFileError.h"

#include <QFileInfo>

extern "C" {
#include <libavutil/error.h>
}

namespace corvel {

namespace {
// Only the file name, not its folder, appears in the message.
QString describe(AudioFileError::Operation operation, const QString &path, const QString &reason)
{
    const QString name = QFileInfo(path).fileName();
    switch (operation) {
    case AudioFileError::Open:
        return QStringLiteral("The audio file “%1” could not be opened: %2").arg(name, reason);
    case AudioFileError::Read:
        return QStringLiteral("The audio file “%1” could not be decoded: %2").arg(name, reason);
    // Write leaves the switch to share the final return, which also serves any value outside the
    // enum.
    case AudioFileError::Write:
        break;
    }
    return QStringLiteral("The audio file “%1” could not be written: %2").arg(name, reason);
}

QString avErrorText(int avError)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(avError, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}
} // namespace

AudioFileError::AudioFileError(Operation operation, const QString &path, int avError)
    : Error(describe(operation, path, avErrorText(avError)))
    , m_operation(operation)
    , m_path(path)
    , m_avError(avError)
{
}

// With a text reason, m_avError keeps its default of 0.
AudioFileError::AudioFileError(Operation operation, const QString &path, const QString &reason)
    : Error(describe(operation, path, reason))
    , m_operation(operation)
    , m_path(path)
{
}

} // namespace corvel
