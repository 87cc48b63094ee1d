/*
 * Gives each failure case one fixed message. The constructor passes that text to Error and keeps
 * the case, so callers can compare either the text or the case.
 */
#include "transcription/LocalWhisperTranscriptionError.h"

namespace corvel {

QString LocalWhisperTranscriptionError::message(Case value)
{
    switch (value) {
    case modelNotInstalled:
        return QStringLiteral("The high-accuracy Whisper model is not installed. Download it once in Settings.");
    case incompleteInstallation:
        return QStringLiteral("The local Whisper model or tokenizer is incomplete. Download it again in Settings.");
    // noResult breaks out to the final return, as does any value outside the enum.
    case noResult:
        break;
    }
    return QStringLiteral("Whisper returned no transcript for this recording.");
}

LocalWhisperTranscriptionError::LocalWhisperTranscriptionError(Case value)
    : Error(message(value))
    , m_case(value)
{
}

} // namespace corvel
