#pragma once

#include "support/Error.h"

namespace corvel {

// A failure of the WAV conversion itself (as opposed to one of the audio file it reads
// or writes). Domain and codes are stable: callers and stored failure messages rely on them.
class AudioNormalizationError : public Error
{
public:
    enum Code {
        ConverterUnavailable = 1, // the output format or the resampler cannot be set up
        BlockAllocationFailed = 2, // a block of audio could not be allocated
        ConverterFailed = 3, // the resampler failed without saying why
    };

    explicit AudioNormalizationError(Code code);

    static QString domain() { return QStringLiteral("Olvane.AudioNormalization"); }
    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

} // namespace corvel
