/*
 * Shared fixtures for the notes tests: the built-in report types, a transcript with fixed
 * metadata, a report payload that decodes cleanly, and golden files read from the test data
 * directory. Tests copy validPayloadObject and change one key to probe a single rule. They compare
 * generated schema and prompt text byte for byte against goldenFile.
 */
#include "NotesFixtures.h"

#include "archive/SummaryTemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

namespace corvel::test {

QList<NoteTagRule> builtInNoteTypes()
{
    // The empty third argument offers no custom types, so only the meeting and voice memo types
    // with their default instructions come back.
    return NoteTagRule::offeredRules(SummaryTemplate(SummaryTemplate::meeting).defaultInstructions(),
                                     SummaryTemplate(SummaryTemplate::voiceMemo).defaultInstructions(), {});
}

TranscriptArtifact transcriptWithText(const QString &text)
{
    TranscriptArtifact transcript;
    // Every field but the text is fixed, so two calls with the same text build equal transcripts,
    // and prompts built from them stay byte-stable for golden comparison.
    transcript.generatedAt = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    transcript.engine = QStringLiteral("whisper large-v3-turbo");
    transcript.locale = QStringLiteral("en-US");
    transcript.boundary = ProcessingBoundary::local;
    transcript.text = text;
    return transcript;
}

QJsonObject validPayloadObject()
{
    return QJsonObject{
        {QStringLiteral("typeID"), QStringLiteral("meeting")},
        {QStringLiteral("title"), QStringLiteral("Launch moved to March")},
        // English letters well ahead of the Japanese ones, and ten Japanese characters.
        {QStringLiteral("overview"),
         QStringLiteral("The team agreed to move the launch to March. 発売日を三月に変更した。")},
        {QStringLiteral("keyPoints"), QJsonArray{QStringLiteral("Launch moves to March 3")}},
        {QStringLiteral("decisions"), QJsonArray{QStringLiteral("Move the launch")}},
        {QStringLiteral("actionItems"),
         QJsonArray{QJsonObject{{QStringLiteral("task"), QStringLiteral("Draft the announcement")},
                                {QStringLiteral("owner"), QStringLiteral("Priya")},
                                {QStringLiteral("due"), QJsonValue::Null}}}},
        {QStringLiteral("openQuestions"), QJsonArray{}},
        {QStringLiteral("notableMoments"),
         QJsonArray{QJsonObject{{QStringLiteral("timestampSeconds"), QJsonValue::Null},
                                {QStringLiteral("text"), QStringLiteral("The date is settled")}}}},
    };
}

QByteArray goldenFile(const QString &name)
{
    // CORVEL_TEST_DATA_DIR is a string literal joined to "/golden/" at compile time; qFatal aborts
    // the whole run, not one row, when a file cannot be opened.
    QFile file(QStringLiteral(CORVEL_TEST_DATA_DIR "/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return file.readAll();
}

} // namespace corvel::test
