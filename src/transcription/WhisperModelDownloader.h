#pragma once

#include "transcription/SpeechRecognizer.h"

namespace corvel {

// Downloads the files of a whisper.cpp model installation over HTTPS. Each file is written
// under a temporary name beside its final one, checked for its published size and SHA-1,
// and only then moved into place, so an interrupted or damaged download never replaces a
// working file. A file already in place with the right size and checksum is kept.
class WhisperModelDownloader
{
public:
    // Returns <downloadBase>/<variant>, the folder that holds the files. `progress` gets the
    // fraction of all bytes done, from 0 to 1, never decreasing, on the calling thread.
    // Throws ModelInstallationError or CancellationError.
    static QCoro::Task<QString> download(ModelDownloadRequest request, std::function<void(double)> progress,
                                         CancellationToken token);
};

} // namespace corvel
