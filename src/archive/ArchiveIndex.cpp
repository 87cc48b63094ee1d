/*
 * Converts index.json between its JSON object and ArchiveIndex through the shared reader and
 * writer helpers.
 */
#include "archive/ArchiveIndex.h"

#include "archive/ArchiveSchemaError.h"
#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"

namespace corvel {

using namespace Qt::Literals::StringLiterals;

ArchiveIndex ArchiveIndex::fromJson(const JsonObjectReader &reader)
{
    const qint64 version = reader.integer("schemaVersion"_L1);
    // Checked before the recordings are read, so an unknown format reports its version rather than
    // some field error.
    if (version != supportedSchemaVersion)
        throw ArchiveSchemaError::unsupportedVersion(version);
    return {version, reader.recordList<RecordingRecord>("recordings"_L1)};
}

QJsonObject ArchiveIndex::toJson() const
{
    JsonObjectWriter writer;
    writer.setInteger("schemaVersion"_L1, schemaVersion);
    writer.setRecordList("recordings"_L1, recordings);
    return writer.object();
}

} // namespace corvel
