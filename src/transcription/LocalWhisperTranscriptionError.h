#pragma once

#include "support/Error.h"

namespace corvel {

// The failures of local transcription that are not errors of the audio, the file system or
// the recognizer. Their messages are also how a failed recording is recognised as needing
// the model setup, so they must not change.
class LocalWhisperTranscriptionError : public Error
{
public:
    enum Case { modelNotInstalled, incompleteInstallation, noResult };

    explicit LocalWhisperTranscriptionError(Case value);

    static QString message(Case value);

    Case value() const noexcept { return m_case; }
    friend bool operator==(const LocalWhisperTranscriptionError &a, const LocalWhisperTranscriptionError &b)
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};

} // namespace corvel
