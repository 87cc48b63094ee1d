/*
 * Turns each archive file error code into the message the error carries, so a thrower only names
 * the code and every text stays in one place.
 */
#include "archive/ArchiveFileError.h"

namespace corvel {

namespace {
QString messageFor(ArchiveFileError::Code code)
{
    switch (code) {
    case ArchiveFileError::Code::fileLocking:
        return QStringLiteral("The archive couldn’t be saved because another copy of Olvane is writing to it.");
    case ArchiveFileError::Code::fileReadCorruptFile:
        return QStringLiteral("An archive file couldn’t be opened because it isn’t in the correct format.");
    case ArchiveFileError::Code::fileWriteUnknown:
        return QStringLiteral("The archive couldn’t be saved because of an unknown error.");
    case ArchiveFileError::Code::fileWriteNoPermission:
        return QStringLiteral("The archive couldn’t be saved because you don’t have permission.");
    }
    // Reached only for a value outside the four named codes, which a cast can produce.
    return QStringLiteral("The archive couldn’t be saved.");
}
} // namespace

ArchiveFileError::ArchiveFileError(Code code)
    : Error(messageFor(code))
    , m_code(code)
{
}

} // namespace corvel
