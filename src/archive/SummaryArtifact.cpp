/*
 * Reads, writes and hashes a report record, and picks the name shown for its note type. fromJson
 * and toJson use the same thirteen keys. The optional fields go through the reader's and writer's
 * optional calls, and category is written only when it is set. qHash feeds all thirteen fields, in
 * declaration order, into one RecordHasher, so every field that the defaulted operator== compares
 * also goes into the hash.
 */
#include "archive/SummaryArtifact.h"

#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"
#include "archive/RecordHasher.h"

namespace corvel {

using namespace Qt::Literals::StringLiterals;

std::optional<QString> SummaryArtifact::noteTypeTitle() const
{
    // The assigned tag takes precedence over the category: a report with both a tag and the
    // meeting category shows the tag's name.
    if (noteTag)
        return noteTag->name;
    if (category == SummaryTemplate::meeting)
        return u"Meeting"_s;
    if (category == SummaryTemplate::voiceMemo)
        return u"Memo"_s;
    // Both a general category and no category at all lead here.
    return std::nullopt;
}

SummaryArtifact SummaryArtifact::fromJson(const JsonObjectReader &reader)
{
    // Braced initialisation fills the fields in declaration order, so this list of reads must keep
    // the order of SummaryArtifact's fields.
    return {
        reader.date("generatedAt"_L1),
        reader.string("route"_L1),
        reader.optionalString("model"_L1),
        reader.enumeration<ProcessingBoundary>("boundary"_L1),
        reader.string("overview"_L1),
        reader.stringList("keyPoints"_L1),
        reader.stringList("decisions"_L1),
        reader.recordList<ActionItem>("actionItems"_L1),
        reader.stringList("openQuestions"_L1),
        reader.recordList<NotableMoment>("notableMoments"_L1),
        reader.optionalEnumeration<SummaryTemplate>("category"_L1),
        reader.optionalRecord<AssignedNoteTag>("noteTag"_L1),
        reader.optionalStringList("userTags"_L1),
    };
}

QJsonObject SummaryArtifact::toJson() const
{
    JsonObjectWriter writer;
    writer.setDate("generatedAt"_L1, generatedAt);
    writer.setString("route"_L1, route);
    writer.setOptionalString("model"_L1, model);
    writer.setString("boundary"_L1, boundary.rawValue());
    writer.setString("overview"_L1, overview);
    writer.setStringList("keyPoints"_L1, keyPoints);
    writer.setStringList("decisions"_L1, decisions);
    writer.setRecordList("actionItems"_L1, actionItems);
    writer.setStringList("openQuestions"_L1, openQuestions);
    writer.setRecordList("notableMoments"_L1, notableMoments);
    // With no category the key is left out entirely rather than written empty; the other optional
    // fields go through the writer's setOptional calls instead.
    if (category)
        writer.setString("category"_L1, category->rawValue());
    writer.setOptionalRecord("noteTag"_L1, noteTag);
    writer.setOptionalStringList("userTags"_L1, userTags);
    return writer.object();
}

size_t qHash(const SummaryArtifact &summary, size_t seed)
{
    return RecordHasher(seed)
        .add(summary.generatedAt)
        .add(summary.route)
        .add(summary.model)
        .add(summary.boundary)
        .add(summary.overview)
        .add(summary.keyPoints)
        .add(summary.decisions)
        .add(summary.actionItems)
        .add(summary.openQuestions)
        .add(summary.notableMoments)
        .add(summary.category)
        .add(summary.noteTag)
        .add(summary.userTags)
        .result();
}

} // namespace corvel
