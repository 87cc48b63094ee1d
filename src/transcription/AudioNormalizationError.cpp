#include "transcription/AudioNormalizationError.h"

namespace corvel {

namespace {
QString messageFor(AudioNormalizationError::Code code)
{
    if (code == AudioNormalizationError::ConverterUnavailable)
        return QStringLiteral("Could not decode this M4A for local transcription.");
    // The other codes carry no text of their own; show the generic form for a coded error.
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)")
        .arg(AudioNormalizationError::domain())
        .arg(int(code));
}
} // namespace

AudioNormalizationError::AudioNormalizationError(Code code)
    : Error(messageFor(code))
    , m_code(code)
{
}

} // namespace corvel
