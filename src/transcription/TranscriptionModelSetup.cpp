/*
 * Recognises a model-setup failure by comparing the recording's stored failure text with the two
 * installation messages of LocalWhisperTranscriptionError.
 */
#include "transcription/TranscriptionModelSetup.h"

#include "transcription/LocalWhisperTranscriptionError.h"

namespace corvel {

bool needsTranscriptionModelSetup(const RecordingRecord &record)
{
    if (record.stage != ProcessingStage::failed || record.transcript)
        return false;
    // A missing message becomes empty text, which matches neither setup message.
    const QString message = record.failureMessage.value_or(QString());
    return message == LocalWhisperTranscriptionError::message(LocalWhisperTranscriptionError::modelNotInstalled)
        || message == LocalWhisperTranscriptionError::message(LocalWhisperTranscriptionError::incompleteInstallation);
}

} // namespace corvel
