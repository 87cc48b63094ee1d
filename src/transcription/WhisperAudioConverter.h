#pragma once

#include "support/CancellationToken.h"

#include <QString>

namespace corvel {

// Rewrites an audio file as the 16 kHz mono 16-bit little-endian WAV file the speech
// recognizer reads.
class WhisperAudioConverter
{
public:
    // Frames per block: memory stays bounded by a few blocks whatever the recording's length,
    // and cancellation is noticed within one block.
    static constexpr int kBlockFrames = 8192;

    // Converts `from` into a new WAV file at `to`. Throws CancellationError when `token` is
    // cancelled, AudioFileError when the source cannot be read or the destination written,
    // AudioNormalizationError for failures of the conversion itself. A failed conversion
    // may leave a partial file at `to`.
    static void writeWhisperWAV(const QString &from, const QString &to, const CancellationToken &token = {});
};

} // namespace corvel
