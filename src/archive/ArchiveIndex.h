#pragma once

#include "archive/RecordingRecord.h"

#include <QJsonObject>
#include <QList>

namespace corvel {

class JsonObjectReader;

// The contents of index.json: every record of the archive.
struct ArchiveIndex
{
    static constexpr qint64 supportedSchemaVersion = 1;

    qint64 schemaVersion = supportedSchemaVersion;
    QList<RecordingRecord> recordings;

    // Reads the version first: any version but 1 throws ArchiveSchemaError without
    // looking at the recordings; a missing or non-integer version is a decoding error.
    static ArchiveIndex fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;
};

} // namespace corvel
