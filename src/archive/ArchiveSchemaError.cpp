/*
 * Builds schema errors through a factory, the only way in since the constructor is private.
 */
#include "archive/ArchiveSchemaError.h"

#include <utility>

namespace corvel {

ArchiveSchemaError ArchiveSchemaError::unsupportedVersion(qint64 version)
{
    // Version 2 gives "Archive format 2 is not supported…"; the number is also kept for callers.
    return ArchiveSchemaError(Case::unsupportedVersion, version,
                              QStringLiteral("Archive format %1 is not supported by this version of Olvane. "
                                             "Use a compatible app version.")
                                  .arg(version));
}

ArchiveSchemaError::ArchiveSchemaError(Case errorCase, qint64 version, QString message)
    : Error(std::move(message))
    , m_case(errorCase)
    , m_version(version)
{
}

} // namespace corvel
