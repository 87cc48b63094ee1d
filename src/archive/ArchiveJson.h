#pragma once

#include "archive/JsonObjectReader.h"

#include <QByteArray>
#include <QJsonObject>

namespace corvel {

// Whole documents of the archive (recording.json, transcript.json, summary.json,
// index.json): UTF-8, pretty-printed, keys sorted, "/" written plainly.
namespace ArchiveJson {

QByteArray encode(const QJsonObject &object);

// Record::toJson() throws JsonEncodingError before any byte is produced.
template <typename Record>
QByteArray encode(const Record &record)
{
    return encode(record.toJson());
}

// Throws JsonDecodingError (or the record's own error, such as ArchiveSchemaError).
template <typename Record>
Record decode(const QByteArray &json)
{
    return Record::fromJson(JsonObjectReader::parseDocument(json));
}

} // namespace ArchiveJson

} // namespace corvel
