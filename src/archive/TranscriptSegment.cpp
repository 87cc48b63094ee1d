/*
 * Reads, writes and hashes one timed transcript segment under the keys id, start, end and text.
 * qHash covers the same four fields that the defaulted operator== compares.
 */
#include "archive/TranscriptSegment.h"

#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"
#include "archive/RecordHasher.h"

namespace corvel {

using namespace Qt::Literals::StringLiterals;

TranscriptSegment TranscriptSegment::fromJson(const JsonObjectReader &reader)
{
    // The values follow the field order: id, start, end, text.
    return {reader.uuid("id"_L1), reader.number("start"_L1), reader.number("end"_L1), reader.string("text"_L1)};
}

QJsonObject TranscriptSegment::toJson() const
{
    JsonObjectWriter writer;
    writer.setUuid("id"_L1, id);
    writer.setNumber("start"_L1, start);
    writer.setNumber("end"_L1, end);
    writer.setString("text"_L1, text);
    return writer.object();
}

size_t qHash(const TranscriptSegment &segment, size_t seed)
{
    return RecordHasher(seed).add(segment.id).add(segment.start).add(segment.end).add(segment.text).result();
}

} // namespace corvel
