/*
 * Builds repeatable test data for the archive writer tests: fixed recording identities, UTC
 * timestamps and completed recording records. makeRecording is the entry point. It fills the
 * record's fixed fields and, when asked, attaches a transcript from makeTranscript and a summary
 * from makeSummary. Those two derive every element identity from recordingId(0) and the label, so
 * equal arguments give equal values in any run or process.
 */
#pragma once

#include "archive/RecordingRecord.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace corvel::test {

// A fixed identity per small number, so separate processes agree on which recording is which.
inline QUuid recordingId(int number)
{
    // Only the first 32-bit field varies, by adding the number. recordingId(7) therefore begins
    // 5EED0007, and the remaining fields are the same for every number.
    return QUuid(0x5eed0000u + uint(number), 0x1234, 0x4abc, 0x8f, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07);
}

// Fixed to UTC so that the same count of seconds gives the same QDateTime on any machine, whatever
// its local time zone.
inline QDateTime utc(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC);
}

inline TranscriptArtifact makeTranscript(const QString &label, int segmentCount)
{
    TranscriptArtifact transcript;
    transcript.generatedAt = utc(1'750'000'000);
    transcript.engine = QStringLiteral("whisper large-v3-turbo");
    transcript.locale = QStringLiteral("en_GB");
    transcript.boundary = ProcessingBoundary::local;
    for (int i = 0; i < segmentCount; ++i) {
        TranscriptSegment segment;
        // A name-based version 5 UUID gives the same segment id for the same label and index, so
        // two transcripts built from equal arguments compare equal.
        segment.id = QUuid::createUuidV5(recordingId(0), label + QString::number(i));
        // Segments start 4.5 s apart and last 4 s, leaving a half-second gap between them; segment
        // 2, for example, runs from 9.0 to 13.0.
        segment.start = i * 4.5;
        segment.end = i * 4.5 + 4.0;
        // Each segment text carries the label, so two states of one recording with different
        // labels differ in every segment and in the joined text.
        segment.text = QStringLiteral("%1: part %2 of what was said / with a slash").arg(label).arg(i);
        // The full text is the segment texts joined by single spaces, and it keeps a trailing
        // space after the last one.
        transcript.text += segment.text + QLatin1Char(' ');
        transcript.segments.append(segment);
    }
    return transcript;
}

inline SummaryArtifact makeSummary(const QString &label)
{
    SummaryArtifact summary;
    summary.generatedAt = utc(1'750'000'100);
    summary.route = QStringLiteral("LM Studio");
    summary.model = QStringLiteral("qwen3-8b");
    summary.boundary = ProcessingBoundary::local;
    summary.overview = QStringLiteral("Overview of ") + label;
    summary.keyPoints = {QStringLiteral("First point of ") + label, QStringLiteral("Second point")};
    summary.decisions = {QStringLiteral("Decided for ") + label};
    ActionItem item;
    // Identities are derived from the label, so the action item and the moment of one label stay
    // stable across calls.
    item.id = QUuid::createUuidV5(recordingId(0), label + QStringLiteral("-action"));
    item.task = QStringLiteral("Follow up on ") + label;
    item.owner = QStringLiteral("Sam");
    summary.actionItems = {item};
    NotableMoment moment;
    moment.id = QUuid::createUuidV5(recordingId(0), label + QStringLiteral("-moment"));
    moment.timestamp = 61.0;
    moment.text = QStringLiteral("A moment in ") + label;
    summary.notableMoments = {moment};
    return summary;
}

// A recording in the completed stage; `label` goes into every text so that two states of
// the same recording differ in every file.
inline RecordingRecord makeRecording(int number, const QString &label, const QDateTime &recordedAt,
                                     bool withTranscript = true, bool withSummary = true)
{
    RecordingRecord record;
    record.id = recordingId(number);
    record.title = label;
    record.recordedAt = recordedAt;
    record.importedAt = utc(1'760'000'000);
    record.duration = 1800;
    record.sourceFileName = QStringLiteral("REC%1.m4a").arg(number);
    record.deviceName = QStringLiteral("iCloud (Mac folder)");
    // A 64-character string, the length of a SHA-256 digest written in hex.
    record.fingerprintSHA256 = QString(64, QLatin1Char('a'));
    record.audioFileName = QStringLiteral("original.m4a");
    record.stage = ProcessingStage::completed;
    if (withTranscript)
        record.transcript = makeTranscript(label, 3);
    if (withSummary)
        record.summary = makeSummary(label);
    return record;
}

} // namespace corvel::test
