#pragma once

#include "support/Error.h"

namespace corvel {

// The four file errors the archive writer raises on its own, with the numeric codes that
// callers and logs already know them by. They carry no further information.
class ArchiveFileError : public Error
{
public:
    enum class Code {
        fileLocking = 255,
        fileReadCorruptFile = 259,
        fileWriteUnknown = 512,
        fileWriteNoPermission = 513,
    };

    explicit ArchiveFileError(Code code);

    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

} // namespace corvel
