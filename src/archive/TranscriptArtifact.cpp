/*
 * Reads, writes and hashes one transcript record. fromJson and toJson use the same six keys. The
 * boundary is stored as its raw value and the segments as a list of records. qHash feeds all six
 * fields into one RecordHasher in declaration order.
 */
#include "archive/TranscriptArtifact.h"

#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"
#include "archive/RecordHasher.h"

namespace corvel {

using namespace Qt::Literals::StringLiterals;

TranscriptArtifact TranscriptArtifact::fromJson(const JsonObjectReader &reader)
{
    // The braced list fills the fields in declaration order, so these reads must follow
    // TranscriptArtifact's field order.
    return {
        reader.date("generatedAt"_L1),
        reader.string("engine"_L1),
        reader.string("locale"_L1),
        reader.enumeration<ProcessingBoundary>("boundary"_L1),
        reader.string("text"_L1),
        reader.recordList<TranscriptSegment>("segments"_L1),
    };
}

QJsonObject TranscriptArtifact::toJson() const
{
    JsonObjectWriter writer;
    writer.setDate("generatedAt"_L1, generatedAt);
    writer.setString("engine"_L1, engine);
    writer.setString("locale"_L1, locale);
    // The boundary goes out as text, and fromJson reads it back through the reader's enumeration
    // call.
    writer.setString("boundary"_L1, boundary.rawValue());
    writer.setString("text"_L1, text);
    writer.setRecordList("segments"_L1, segments);
    return writer.object();
}

size_t qHash(const TranscriptArtifact &transcript, size_t seed)
{
    return RecordHasher(seed)
        .add(transcript.generatedAt)
        .add(transcript.engine)
        .add(transcript.locale)
        .add(transcript.boundary)
        .add(transcript.text)
        .add(transcript.segments)
        .result();
}

} // namespace corvel
