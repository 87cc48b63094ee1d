#pragma once

#include "ArchiveIndex.h"

#include <QString>

#include <stdexcept>

namespace corvel {

// Why the archive index could not be used; description() is shown to the client's model.
class ArchiveReadError : public std::runtime_error
{
public:
    explicit ArchiveReadError(const QString &description);
    QString description() const;
};

// Reads index.json from the archive root. The whole read fails on the first problem: a tool
// never answers from part of an archive.
class ArchiveIndexReader
{
public:
    static constexpr int supportedSchemaVersion = 1;

    static ArchiveIndex read(const QString &libraryRoot);

    // An ISO 8601 internet date-time in whole seconds ("2025-03-26T09:15:00Z", or with an
    // offset such as "+02:00") as seconds since the epoch; no value when it is not one.
    static std::optional<qint64> parseDateTime(const QString &text);

    // The canonical 36-character form, either letter case; nothing else (no braces).
    static std::optional<QUuid> parseUuid(const QString &text);
};

} // namespace corvel
