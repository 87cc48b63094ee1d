/*
 * Derives user-facing state from a RecordingRecord: whether its report can be retried, the message
 * shown for a failed recording, and the text the library filter searches. It also converts the
 * record to and from its JSON object. toJson and fromJson use the same keys; optional fields are
 * omitted on write and read back as absent. The transcript and summary are nested objects written
 * by their own toJson. The hash adds all seventeen fields in declaration order, so records that
 * compare equal hash alike.
 */
#include "archive/RecordingRecord.h"

#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"
#include "archive/RecordHasher.h"
#include "archive/TranscriptSuitability.h"

namespace corvel {

using namespace Qt::Literals::StringLiterals;

bool RecordingRecord::canRetrySummary() const
{
    // All three conditions must hold. A failure in another step, a missing failedOperation, or no
    // transcript each give false; the "Summary" comparison is exact and case-sensitive.
    return stage == ProcessingStage::failed && failedOperation == u"Summary"_s && transcript.has_value();
}

std::optional<QString> RecordingRecord::attentionReason() const
{
    // A stage other than failed never gets a reason, even when failure fields are still set.
    if (stage != ProcessingStage::failed)
        return std::nullopt;
    // A transcript without speech explains the failure better than whatever the
    // report step said about it.
    if (transcript && !summary) {
        if (std::optional<QString> noSpeech = TranscriptSuitability::reason(transcript->text, duration))
            return noSpeech;
    }
    // The order of precedence is: the no-speech reason, then the generic text for a missing
    // message, then the rewritten Codex message, then the stored message unchanged.
    if (!failureMessage)
        return u"Processing stopped. Open this recording for details or retry."_s;
    // Both substrings must appear, matched case-sensitively, before the stored message is replaced
    // by the fixed instruction.
    if (failureMessage->contains(u"OpenAI Codex"_s) && failureMessage->contains(u"workdir:"_s))
        return u"Codex could not create notes. Check the ChatGPT connection and retry. The transcript is safe."_s;
    return failureMessage;
}

QString RecordingRecord::searchableText() const
{
    // The three string fields always take a line even when empty. Example: title "Standup" with no
    // transcript or summary gives "Standup\n<source>\n<device>".
    QStringList parts{title, sourceFileName, deviceName};
    if (transcript)
        parts << transcript->text;
    if (summary)
        parts << summary->overview;
    return parts.join(u'\n');
}

RecordingRecord RecordingRecord::fromJson(const JsonObjectReader &reader)
{
    // Brace initialization follows the member declaration order, so this list must be reordered
    // whenever the struct's fields are.
    return {
        reader.uuid("id"_L1),
        reader.string("title"_L1),
        reader.date("recordedAt"_L1),
        reader.date("importedAt"_L1),
        reader.number("duration"_L1),
        reader.string("sourceFileName"_L1),
        reader.string("deviceName"_L1),
        reader.string("fingerprintSHA256"_L1),
        reader.string("audioFileName"_L1),
        reader.enumeration<ProcessingStage>("stage"_L1),
        reader.optionalString("failedOperation"_L1),
        reader.optionalString("failureMessage"_L1),
        reader.optionalRecord<TranscriptArtifact>("transcript"_L1),
        reader.optionalRecord<SummaryArtifact>("summary"_L1),
        reader.optionalDate("summaryEditedAt"_L1),
        reader.optionalString("summaryEditRoute"_L1),
        reader.optionalDate("hiddenAt"_L1),
    };
}

QJsonObject RecordingRecord::toJson() const
{
    JsonObjectWriter writer;
    writer.setUuid("id"_L1, id);
    writer.setString("title"_L1, title);
    writer.setDate("recordedAt"_L1, recordedAt);
    writer.setDate("importedAt"_L1, importedAt);
    writer.setNumber("duration"_L1, duration);
    writer.setString("sourceFileName"_L1, sourceFileName);
    writer.setString("deviceName"_L1, deviceName);
    writer.setString("fingerprintSHA256"_L1, fingerprintSHA256);
    writer.setString("audioFileName"_L1, audioFileName);
    // The stage is stored as its text, such as "failed", and read back with
    // reader.enumeration<ProcessingStage>.
    writer.setString("stage"_L1, stage.rawValue());
    writer.setOptionalString("failedOperation"_L1, failedOperation);
    writer.setOptionalString("failureMessage"_L1, failureMessage);
    writer.setOptionalRecord("transcript"_L1, transcript);
    writer.setOptionalRecord("summary"_L1, summary);
    writer.setOptionalDate("summaryEditedAt"_L1, summaryEditedAt);
    writer.setOptionalString("summaryEditRoute"_L1, summaryEditRoute);
    writer.setOptionalDate("hiddenAt"_L1, hiddenAt);
    return writer.object();
}

size_t qHash(const RecordingRecord &record, size_t seed)
{
    return RecordHasher(seed)
        .add(record.id)
        .add(record.title)
        .add(record.recordedAt)
        .add(record.importedAt)
        .add(record.duration)
        .add(record.sourceFileName)
        .add(record.deviceName)
        .add(record.fingerprintSHA256)
        .add(record.audioFileName)
        .add(record.stage)
        .add(record.failedOperation)
        .add(record.failureMessage)
        .add(record.transcript)
        .add(record.summary)
        .add(record.summaryEditedAt)
        .add(record.summaryEditRoute)
        .add(record.hiddenAt)
        .result();
}

} // namespace corvel
