#pragma once

#include "support/Error.h"

namespace corvel {

// index.json was written in an archive format this version cannot read.
class ArchiveSchemaError : public Error
{
public:
    enum class Case { unsupportedVersion };

    static ArchiveSchemaError unsupportedVersion(qint64 version);

    Case errorCase() const noexcept { return m_case; }
    qint64 version() const noexcept { return m_version; }

private:
    ArchiveSchemaError(Case errorCase, qint64 version, QString message);

    Case m_case;
    qint64 m_version;
};

} // namespace corvel
