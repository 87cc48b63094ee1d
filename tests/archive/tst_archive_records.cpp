/*
 * Tests the archive's JSON records: RecordingRecord with its nested transcript and summary, the
 * ArchiveIndex that holds a list of them, and the small enumerations and note-tag types they use.
 * Records come either from fullRecord in memory or from fixture files in the test data folder.
 * They then go through ArchiveJson::encode and decode, or through the types' own toJson and
 * fromJson. The tests pin the exact written bytes against a golden file, which values decoding
 * refuses and the dotted coding path reported for each, how dates are read and cut to whole
 * seconds, how null and unknown keys are treated, and that equality and hashing agree. The index's
 * schema version is checked before any record in it.
 */
#include "archive/AnalysisRoute.h"
#include "archive/ArchiveIndex.h"
#include "archive/ArchiveJson.h"
#include "archive/ArchiveSchemaError.h"
#include "archive/AssignedNoteTag.h"
#include "archive/JsonEncodingError.h"
#include "archive/RecordingRecord.h"
#include "archive/JsonDecodingError.h"
#include "archive/JsonObjectReader.h"
#include "archive/NoteLanguage.h"
#include "archive/NoteTagRule.h"
#include "archive/SummaryTemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>
#include <limits>

using namespace corvel;
using namespace Qt::Literals::StringLiterals;

// Lets QTest data rows carry a RecordingRecord column.
Q_DECLARE_METATYPE(corvel::RecordingRecord)

namespace {

// Text that is not a JSON object yields an empty object, so callers pass well-formed literals.
QJsonObject objectFrom(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Reads a file below CORVEL_TEST_DATA_DIR and aborts the whole run if it is missing, since every
// test that uses it would fail anyway.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(CORVEL_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Parses ISO text with optional milliseconds and converts it to UTC, so expected values compare in
// one zone.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Text that does not parse gives a null QUuid.
QUuid uuid(const char *text)
{
    return QUuid::fromString(QString::fromLatin1(text));
}

// A record with every optional field present and a little of everything in it.
RecordingRecord fullRecord()
{
    // Two segments whose times meet at 4.25 s, the second ending at 9.5 s.
    TranscriptArtifact transcript{
        utc("2025-03-14T09:31:10Z"),
        u"whisper large-v3-turbo"_s,
        u"en-US"_s,
        ProcessingBoundary::local,
        u"Ship the beta on Friday. Ask Dana about the 3/4 split."_s,
        {
            {uuid("11111111-1111-4111-8111-111111111111"), 0, 4.25, u"Ship the beta on Friday."_s},
            {uuid("22222222-2222-4222-8222-222222222222"), 4.25, 9.5, u"Ask Dana about the 3/4 split."_s},
        },
    };
    // Built positionally, so the entries must follow SummaryArtifact's field order; each empty {}
    // is a field left with nothing in it.
    SummaryArtifact summary{
        utc("2025-03-14T09:32:00Z"),
        u"OpenRouter"_s,
        u"openai/gpt-4.1-mini"_s,
        ProcessingBoundary::external,
        u"Release planning for the beta."_s,
        {u"Beta ships Friday"_s},
        {},
        {
            {uuid("33333333-3333-4333-8333-333333333333"), u"Ask Dana"_s, u"Sam"_s, u"Thursday"_s},
            {uuid("44444444-4444-4444-8444-444444444444"), u"Book the room"_s, std::nullopt, std::nullopt},
        },
        {},
        {
            {uuid("55555555-5555-4555-8555-555555555555"), 4.25, u"The split comes up"_s},
            {uuid("66666666-6666-4666-8666-666666666666"), std::nullopt, u"Laughter"_s},
        },
        SummaryTemplate::meeting,
        AssignedNoteTag{u"meeting"_s, u"Meeting"_s},
        QStringList{u"work"_s, u"beta"_s},
    };
    // The title and file name hold slashes, which the encoder must write without escaping.
    return {
        uuid("8c4f2a1e-5b3d-4e6f-9a7b-1c2d3e4f5a6b"),
        u"Plans for Q2/Q3"_s,
        utc("2025-03-14T09:26:53Z"),
        utc("2025-03-14T09:30:00Z"),
        9.5,
        u"20250314 092653.m4a"_s,
        u"iCloud (Mac folder)"_s,
        u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s,
        u"original.m4a"_s,
        ProcessingStage::failed,
        u"Summary"_s,
        u"The provider did not answer."_s,
        transcript,
        summary,
        utc("2025-03-15T08:00:00Z"),
        u"Codex CLI"_s,
        utc("2025-03-16T10:00:00Z"),
    };
}

// The minimal fixture with one value replaced (or removed when `value` is undefined).
QJsonObject minimalWith(const QString &key, const QJsonValue &value)
{
    // Starts from the minimal fixture each time, so each row changes only one key.
    QJsonObject object = JsonObjectReader::parseDocument(fixture(u"fixtures/minimal-recording.json"_s));
    // An undefined value removes the key, letting a row test a missing field.
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

QStringList idsOf(const QList<NoteTagRule> &rules)
{
    QStringList ids;
    for (const NoteTagRule &rule : rules)
        ids << rule.id;
    return ids;
}

} // namespace

class TestArchiveRecords : public QObject
{
    Q_OBJECT

private slots:
    void noteLanguageLookup_data();
    void noteLanguageLookup();
    void noteLanguageLabelsAndLocales();
    void routeBoundaries();
    void enumerationsRoundTripTheirRawValues();
    void offeredNoteTypes();
    void noteTagJson();

    void minimalRecordingRoundTrip();
    void fullRecordingMatchesGolden();
    void nullOptionalsReadAsAbsent();
    void unknownKeysAreDropped();
    void decodingFailures_data();
    void decodingFailures();
    void acceptedDateForms_data();
    void acceptedDateForms();
    void fractionalDatesAreWrittenAsWholeSeconds();
    void nonFiniteNumbersFailTheEncoding_data();
    void nonFiniteNumbersFailTheEncoding();
    void equalityAndHashing();
    void indexRoundTrip();
    void indexVersionRules();
};

void TestArchiveRecords::noteLanguageLookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -1: not found

    QTest::newRow("en") << u"en"_s << int(NoteLanguage::english);
    // id is the raw value for Indonesian, so it must not be mistaken for anything else.
    QTest::newRow("id is indonesian") << u"id"_s << int(NoteLanguage::indonesian);
    // Lookup needs the bare code: a region suffix, another letter case or the display name all
    // fail.
    QTest::newRow("full locale") << u"en-US"_s << -1;
    QTest::newRow("upper case") << u"EN"_s << -1;
    QTest::newRow("title") << u"English"_s << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestArchiveRecords::noteLanguageLookup()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const std::optional<NoteLanguage> found = NoteLanguage::fromRawValue(text);
    QCOMPARE(found ? int(*found) : -1, expected);
}

void TestArchiveRecords::noteLanguageLabelsAndLocales()
{
    // Other languages show the English name, an em dash and the native name; English shows its
    // name alone.
    QCOMPARE(NoteLanguage(NoteLanguage::german).selectionTitle(), u"German \u2014 Deutsch"_s);
    QCOMPARE(NoteLanguage(NoteLanguage::japanese).selectionTitle(), u"Japanese \u2014 日本語"_s);
    QCOMPARE(NoteLanguage(NoteLanguage::english).selectionTitle(), u"English"_s);
    // A recording locale may be a bare code or carry a region, depending on the language.
    QCOMPARE(NoteLanguage(NoteLanguage::korean).recordingLocale(), u"ko"_s);
    QCOMPARE(NoteLanguage(NoteLanguage::chinese).recordingLocale(), u"zh-CN"_s);
    QCOMPARE(NoteLanguage(NoteLanguage::english).recordingLocale(), u"en-US"_s);

    const QList<NoteLanguage> &all = NoteLanguage::allCases();
    QCOMPARE(all.size(), 15);
    QCOMPARE(all.first(), NoteLanguage::english);
    QCOMPARE(all.last(), NoteLanguage::indonesian);
}

void TestArchiveRecords::routeBoundaries()
{
    // Of the five routes, codex and openRouter are external; the other three stay local.
    QCOMPARE(AnalysisRoute(AnalysisRoute::codex).boundary(), ProcessingBoundary::external);
    QCOMPARE(AnalysisRoute(AnalysisRoute::openRouter).boundary(), ProcessingBoundary::external);
    QCOMPARE(AnalysisRoute(AnalysisRoute::lmStudio).boundary(), ProcessingBoundary::local);
    QCOMPARE(AnalysisRoute(AnalysisRoute::ollama).boundary(), ProcessingBoundary::local);
    QCOMPARE(AnalysisRoute(AnalysisRoute::transcriptOnly).boundary(), ProcessingBoundary::local);
}

// Every case reads back from its own raw value, and letter case counts.
void TestArchiveRecords::enumerationsRoundTripTheirRawValues()
{
    for (NoteLanguage language : NoteLanguage::allCases()) {
        QCOMPARE(NoteLanguage::fromRawValue(language.rawValue()), language);
        QCOMPARE(language.id(), language.rawValue());
    }
    QStringList routes;
    for (AnalysisRoute route : AnalysisRoute::allCases()) {
        QCOMPARE(AnalysisRoute::fromRawValue(route.rawValue()), route);
        routes << route.rawValue();
    }
    // allCases has a fixed order, and the raw values are written in camelCase.
    QCOMPARE(routes, QStringList({u"lmStudio"_s, u"codex"_s, u"openRouter"_s, u"ollama"_s, u"transcriptOnly"_s}));
    // Differs from lmStudio only in letter case, so lookup fails.
    QVERIFY(!AnalysisRoute::fromRawValue(u"LMStudio"));

    QStringList templates;
    for (SummaryTemplate summaryTemplate : SummaryTemplate::allCases()) {
        QCOMPARE(SummaryTemplate::fromRawValue(summaryTemplate.rawValue()), summaryTemplate);
        templates << summaryTemplate.rawValue();
    }
    QCOMPARE(templates, QStringList({u"general"_s, u"meeting"_s, u"voiceMemo"_s}));
    QVERIFY(!SummaryTemplate::fromRawValue(u"voicememo"));
}

void TestArchiveRecords::offeredNoteTypes()
{
    // With no custom rules: exactly the built-ins, carrying even empty prompts.
    const QList<NoteTagRule> builtIns = NoteTagRule::offeredRules(QString(), u"memo prompt"_s, {});
    // The built-ins come first, meeting then memo.
    QCOMPARE(idsOf(builtIns), QStringList({u"meeting"_s, u"memo"_s}));
    QCOMPARE(builtIns[0].name, u"Meeting"_s);
    QCOMPARE(builtIns[0].prompt, QString());
    QCOMPARE(builtIns[1].name, u"Memo"_s);
    QCOMPARE(builtIns[1].prompt, u"memo prompt"_s);
    // memo's situation text ends with the fallback sentence.
    QVERIFY(builtIns[1].situation.endsWith(u"Use Memo when the situation is unclear."_s));

    const QList<NoteTagRule> custom = {
        {u"interview"_s, u"Interview"_s, u"Questions and answers."_s, u"  Quote answers.  "_s},
        {u"blank-prompt"_s, u"Lecture"_s, u"A talk."_s, u" \n\t "_s},
        {QString(), u"Untitled id"_s, u"Anything."_s, u"Keep it short."_s},
        {u"blank-name"_s, u"\n"_s, u"A walk."_s, u"Note the route."_s},
        {u"blank-situation"_s, u"Call"_s, QString(), u"Summarise."_s},
    };
    // A custom rule is dropped when its name, situation or prompt is blank after trimming; an
    // empty id alone does not drop it.
    const QList<NoteTagRule> offered = NoteTagRule::offeredRules(u"m"_s, u"n"_s, custom);
    QCOMPARE(idsOf(offered), QStringList({u"meeting"_s, u"memo"_s, u"interview"_s, QString()}));
    QCOMPARE(offered[2], custom[0]); // kept untrimmed
    // The rule with an empty id is kept exactly as given.
    QCOMPARE(offered[3], custom[2]);
}

void TestArchiveRecords::noteTagJson()
{
    // Unknown keys such as extra are ignored on reading.
    const NoteTagRule rule = NoteTagRule::fromJson(
        objectFrom(R"({"id":"x","name":"X","situation":"s","prompt":"p","extra":true})"));
    QCOMPARE(rule, (NoteTagRule{u"x"_s, u"X"_s, u"s"_s, u"p"_s}));
    QCOMPARE(qHash(rule), qHash(NoteTagRule{u"x"_s, u"X"_s, u"s"_s, u"p"_s}));
    // Only the four fields are written; extra is not carried over.
    QCOMPARE(rule.toJson().keys(), QStringList({u"id"_s, u"name"_s, u"prompt"_s, u"situation"_s}));
    QCOMPARE(NoteTagRule::fromJson(rule.toJson()), rule);

    // prompt is required, and it must be text.
    QVERIFY_THROWS_EXCEPTION(JsonDecodingError, NoteTagRule::fromJson(objectFrom(R"({"id":"x","name":"X","situation":"s"})")));
    QVERIFY_THROWS_EXCEPTION(JsonDecodingError,
                             NoteTagRule::fromJson(objectFrom(R"({"id":"x","name":"X","situation":"s","prompt":3})")));

    const AssignedNoteTag tag = AssignedNoteTag::fromJson(objectFrom(R"({"id":"memo","name":"Memo","x":1})"));
    QCOMPARE(tag, (AssignedNoteTag{u"memo"_s, u"Memo"_s}));
    QCOMPARE(AssignedNoteTag::fromJson(tag.toJson()), tag);
    try {
        // A null required field fails, and the error names that field.
        AssignedNoteTag::fromJson(objectFrom(R"({"id":"memo","name":null})"));
        QFAIL("a null name must not decode");
    } catch (const JsonDecodingError &error) {
        QCOMPARE(error.codingPath(), u"name"_s);
    }
}

void TestArchiveRecords::minimalRecordingRoundTrip()
{
    const QByteArray json = fixture(u"fixtures/minimal-recording.json"_s);
    const RecordingRecord record = ArchiveJson::decode<RecordingRecord>(json);
    QCOMPARE(record.id, uuid("8C4F2A1E-5B3D-4E6F-9A7B-1C2D3E4F5A6B"));
    QCOMPARE(record.recordedAt, utc("2025-03-14T09:26:53Z"));
    QCOMPARE(record.duration, 93.5);
    QCOMPARE(record.stage, ProcessingStage::imported);
    // The minimal fixture has none of the optional fields.
    QVERIFY(!record.failedOperation && !record.failureMessage && !record.transcript && !record.summary);
    QVERIFY(!record.summaryEditedAt && !record.summaryEditRoute && !record.hiddenAt);
    // Written again: the same ten keys, byte for byte (sorted, "/" plain, upper-case UUID).
    QCOMPARE(ArchiveJson::encode(record), json);
}

void TestArchiveRecords::fullRecordingMatchesGolden()
{
    const RecordingRecord record = fullRecord();
    const QByteArray json = ArchiveJson::encode(record);
    QCOMPARE(json, fixture(u"golden/full-recording.json"_s));
    // Slashes are not escaped with a backslash.
    QVERIFY(!json.contains("\\/"));
    // Decoding the golden bytes gives back an equal record.
    QCOMPARE(ArchiveJson::decode<RecordingRecord>(json), record);
}

void TestArchiveRecords::nullOptionalsReadAsAbsent()
{
    QJsonObject object = fullRecord().toJson();
    // Null is accepted for each optional key and read as absent.
    for (const char *key : {"failedOperation", "failureMessage", "transcript", "summary", "summaryEditedAt",
                            "summaryEditRoute", "hiddenAt"})
        object.insert(QLatin1StringView(key), QJsonValue::Null);
    const RecordingRecord record = RecordingRecord::fromJson(object);
    QVERIFY(!record.failedOperation && !record.failureMessage && !record.transcript && !record.summary);
    QVERIFY(!record.summaryEditedAt && !record.summaryEditRoute && !record.hiddenAt);
    // Absent optionals are left out when writing, leaving the ten required keys.
    QCOMPARE(record.toJson().keys().size(), 10);

    QJsonObject summaryObject = fullRecord().summary->toJson();
    for (const char *key : {"model", "category", "noteTag", "userTags"})
        summaryObject.insert(QLatin1StringView(key), QJsonValue::Null);
    // QJsonArray hands out copies, so the edited item is stored back and the array reinserted.
    QJsonArray items = summaryObject.value("actionItems"_L1).toArray();
    QJsonObject item = items[0].toObject();
    item.insert("owner"_L1, QJsonValue::Null);
    items[0] = item;
    summaryObject.insert("actionItems"_L1, items);
    // Same copy-and-reinsert for the first notable moment.
    QJsonArray moments = summaryObject.value("notableMoments"_L1).toArray();
    QJsonObject moment = moments[0].toObject();
    moment.insert("timestamp"_L1, QJsonValue::Null);
    moments[0] = moment;
    summaryObject.insert("notableMoments"_L1, moments);

    const SummaryArtifact summary = SummaryArtifact::fromJson(summaryObject);
    QVERIFY(!summary.model && !summary.category && !summary.noteTag && !summary.userTags);
    QVERIFY(!summary.actionItems[0].owner);
    // Only owner was nulled; due keeps its value.
    QCOMPARE(summary.actionItems[0].due, u"Thursday"_s);
    QVERIFY(!summary.notableMoments[0].timestamp);
    const QJsonObject written = summary.toJson();
    for (const char *key : {"model", "category", "noteTag", "userTags"})
        QVERIFY2(!written.contains(QLatin1StringView(key)), key);
    // An absent owner is left out of the written item as well.
    QVERIFY(!written.value("actionItems"_L1).toArray()[0].toObject().contains("owner"_L1));
    // Empty lists stay as empty arrays.
    QCOMPARE(written.value("decisions"_L1), QJsonValue(QJsonArray()));
}

void TestArchiveRecords::unknownKeysAreDropped()
{
    // An unknown key at the top level and another inside the transcript.
    QJsonObject object = minimalWith(u"comment"_s, u"from a newer version"_s);
    QJsonObject transcript = fullRecord().transcript->toJson();
    transcript.insert("speakerCount"_L1, 2);
    object.insert("transcript"_L1, transcript);
    const QByteArray written = ArchiveJson::encode(RecordingRecord::fromJson(object));
    // Both are dropped on reading, so writing back loses them.
    QVERIFY(!written.contains("comment"));
    QVERIFY(!written.contains("speakerCount"));
    // The transcript itself survives.
    QVERIFY(written.contains("\"transcript\""));
}

void TestArchiveRecords::decodingFailures_data()
{
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<QString>("codingPath");

    const QJsonObject full = fullRecord().toJson();
    // Nested values are copies, so each edit is made on a copy and reinserted level by level.
    QJsonObject transcript = full.value("transcript"_L1).toObject();
    QJsonArray segments = transcript.value("segments"_L1).toArray();
    QJsonObject segment = segments[1].toObject();
    // With end removed from the second segment, the error must name transcript.segments[1].end.
    segment.remove("end"_L1);
    segments[1] = segment;
    transcript.insert("segments"_L1, segments);
    QJsonObject withBadSegment = full;
    withBadSegment.insert("transcript"_L1, transcript);

    QJsonObject summary = full.value("summary"_L1).toObject();
    // A plain string in category is refused.
    summary.insert("category"_L1, u"Meeting"_s);
    QJsonObject withBadCategory = full;
    withBadCategory.insert("summary"_L1, summary);

    summary = full.value("summary"_L1).toObject();
    // The case name external is not accepted as the stored raw form.
    summary.insert("boundary"_L1, u"external"_s);
    QJsonObject withCaseNameBoundary = full;
    withCaseNameBoundary.insert("summary"_L1, summary);

    summary = full.value("summary"_L1).toObject();
    // A number inside a text list fails at its own index.
    summary.insert("keyPoints"_L1, QJsonArray{u"fine"_s, 7});
    QJsonObject withNumberInList = full;
    withNumberInList.insert("summary"_L1, summary);

    QTest::newRow("missing required key") << minimalWith(u"title"_s, QJsonValue::Undefined) << u"title"_s;
    QTest::newRow("required key null") << minimalWith(u"deviceName"_s, QJsonValue::Null) << u"deviceName"_s;
    // No type coercion: numbers given as text and text given as numbers both fail.
    QTest::newRow("number as text") << minimalWith(u"duration"_s, u"93.5"_s) << u"duration"_s;
    QTest::newRow("text as number") << minimalWith(u"title"_s, 5) << u"title"_s;
    QTest::newRow("invalid UUID") << minimalWith(u"id"_s, u"not-a-uuid"_s) << u"id"_s;
    // Braced UUIDs are refused, even though QUuid's parser would accept them.
    QTest::newRow("UUID in braces") << minimalWith(u"id"_s, u"{8C4F2A1E-5B3D-4E6F-9A7B-1C2D3E4F5A6B}"_s) << u"id"_s;
    QTest::newRow("date only") << minimalWith(u"recordedAt"_s, u"2025-03-14"_s) << u"recordedAt"_s;
    QTest::newRow("date with a space") << minimalWith(u"recordedAt"_s, u"2025-03-14 09:26:53Z"_s) << u"recordedAt"_s;
    // A date must carry Z or an offset.
    QTest::newRow("date without zone") << minimalWith(u"importedAt"_s, u"2025-03-14T09:26:53"_s) << u"importedAt"_s;
    // February 30 is refused rather than rolled over into March.
    QTest::newRow("impossible date") << minimalWith(u"importedAt"_s, u"2025-02-30T09:26:53Z"_s) << u"importedAt"_s;
    // Valid text, but in UTC the instant falls outside the years a date can be written in.
    QTest::newRow("offset before year 1") << minimalWith(u"recordedAt"_s, u"0001-01-01T00:30:00+01:00"_s)
                                          << u"recordedAt"_s;
    // 23:30 at -01:00 on 31 December 9999 is 00:30 on 1 January 10000 in UTC.
    QTest::newRow("offset past year 9999") << minimalWith(u"recordedAt"_s, u"9999-12-31T23:30:00-01:00"_s)
                                           << u"recordedAt"_s;
    // Epoch seconds are not accepted as a date.
    QTest::newRow("date as number") << minimalWith(u"importedAt"_s, 1741944413) << u"importedAt"_s;
    QTest::newRow("unknown stage") << minimalWith(u"stage"_s, u"done"_s) << u"stage"_s;
    // Stage raw values are case-sensitive.
    QTest::newRow("stage in other case") << minimalWith(u"stage"_s, u"Imported"_s) << u"stage"_s;
    QTest::newRow("optional of the wrong kind") << minimalWith(u"hiddenAt"_s, true) << u"hiddenAt"_s;
    QTest::newRow("nested record of the wrong kind") << minimalWith(u"summary"_s, u"none"_s) << u"summary"_s;
    // An error deep inside reports its full path, with array indexes in brackets.
    QTest::newRow("bad segment fails the record") << withBadSegment << u"transcript.segments[1].end"_s;
    QTest::newRow("category text") << withBadCategory << u"summary.category"_s;
    QTest::newRow("boundary case name") << withCaseNameBoundary << u"summary.boundary"_s;
    QTest::newRow("number in a text list") << withNumberInList << u"summary.keyPoints[1]"_s;
}

void TestArchiveRecords::decodingFailures()
{
    QFETCH(QJsonObject, object);
    QFETCH(QString, codingPath);
    try {
        RecordingRecord::fromJson(object);
        QFAIL("the record must not decode");
    } catch (const JsonDecodingError &error) {
        QCOMPARE(error.codingPath(), codingPath);
        // The user message must include the coding path.
        QVERIFY(error.userMessage().contains(codingPath));
    }
}

void TestArchiveRecords::acceptedDateForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("written form") << u"2025-03-14T09:26:53Z"_s << utc("2025-03-14T09:26:53Z");
    // 11:26:53 at +02:00 is 09:26:53 in UTC.
    QTest::newRow("offset") << u"2025-03-14T11:26:53+02:00"_s << utc("2025-03-14T09:26:53Z");
    // Half-hour offsets work: 04:56:53 plus 4 h 30 min is 09:26:53 UTC.
    QTest::newRow("negative offset") << u"2025-03-14T04:56:53-04:30"_s << utc("2025-03-14T09:26:53Z");
    // Fractions are kept on reading: .25 becomes 250 ms.
    QTest::newRow("fraction") << u"2025-03-14T09:26:53.25Z"_s << utc("2025-03-14T09:26:53.250Z");
}

void TestArchiveRecords::acceptedDateForms()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QCOMPARE(RecordingRecord::fromJson(minimalWith(u"recordedAt"_s, text)).recordedAt, expected);
}

void TestArchiveRecords::fractionalDatesAreWrittenAsWholeSeconds()
{
    RecordingRecord record = fullRecord();
    // Milliseconds are dropped, not rounded: .750 is written as :53, not :54.
    record.recordedAt = utc("2025-03-14T09:26:53.750Z");
    record.hiddenAt = utc("2025-03-16T10:00:00.001Z");
    const QJsonObject written = record.toJson();
    QCOMPARE(written.value("recordedAt"_L1).toString(), u"2025-03-14T09:26:53Z"_s);
    QCOMPARE(written.value("hiddenAt"_L1).toString(), u"2025-03-16T10:00:00Z"_s);

    const RecordingRecord readBack = RecordingRecord::fromJson(written);
    // The read-back differs because the milliseconds were lost.
    QVERIFY(readBack != record);
    record.recordedAt = utc("2025-03-14T09:26:53Z");
    record.hiddenAt = utc("2025-03-16T10:00:00Z");
    // With the milliseconds cleared by hand, the records match again.
    QCOMPARE(readBack, record);

    // A date in another zone is written as the same instant in UTC.
    record.importedAt = utc("2025-03-14T09:30:00Z").toOffsetFromUtc(3600);
    // 3600 s is +01:00, so the local 10:30 is written as 09:30Z.
    QCOMPARE(record.toJson().value("importedAt"_L1).toString(), u"2025-03-14T09:30:00Z"_s);
}

void TestArchiveRecords::nonFiniteNumbersFailTheEncoding_data()
{
    QTest::addColumn<RecordingRecord>("record");
    QTest::addColumn<QString>("key");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    RecordingRecord record = fullRecord();
    record.duration = nan;
    QTest::newRow("duration") << record << u"duration"_s;
    record = fullRecord();
    record.transcript->segments[1].end = infinity;
    // For a nested value the error's key is the field name alone, not a coding path.
    QTest::newRow("segment end") << record << u"end"_s;
    record = fullRecord();
    record.summary->notableMoments[0].timestamp = -infinity;
    QTest::newRow("moment timestamp") << record << u"timestamp"_s;
    record = fullRecord();
    // An invalid QDateTime also fails the encoding, under the importedAt key.
    record.importedAt = QDateTime();
    QTest::newRow("invalid date") << record << u"importedAt"_s;
}

void TestArchiveRecords::nonFiniteNumbersFailTheEncoding()
{
    QFETCH(RecordingRecord, record);
    QFETCH(QString, key);
    try {
        // The bad record is second in an index, so the failure must surface through the index
        // encoder as well.
        ArchiveJson::encode(ArchiveIndex{1, {fullRecord(), record}});
        QFAIL("the encoding must fail");
    } catch (const JsonEncodingError &error) {
        QCOMPARE(error.key(), key);
    }
}

void TestArchiveRecords::equalityAndHashing()
{
    const RecordingRecord record = fullRecord();
    RecordingRecord copy = fullRecord();
    QCOMPARE(copy, record);
    QCOMPARE(qHash(copy), qHash(record));
    // Hashes with a seed agree too.
    QCOMPARE(qHash(copy, 7), qHash(record, 7));

    copy.summary->actionItems[1].owner = QString(); // absent differs from empty
    QVERIFY(copy != record);
    copy = fullRecord();
    copy.summary->userTags = QStringList();
    QVERIFY(copy != record);
    copy = fullRecord();
    // A 1 ms change in a segment start changes both equality and the hash.
    copy.transcript->segments[0].start = 0.001;
    QVERIFY(copy != record);
    QVERIFY(qHash(copy) != qHash(record));

    // The same instant in another zone is the same date.
    copy = fullRecord();
    copy.recordedAt = record.recordedAt.toOffsetFromUtc(-7200);
    QCOMPARE(copy, record);
    // Hashing must also use the instant, or equal records would hash differently.
    QCOMPARE(qHash(copy), qHash(record));
}

void TestArchiveRecords::indexRoundTrip()
{
    RecordingRecord second = fullRecord();
    second.id = uuid("9D5E3B2F-6C4E-4F70-8B8C-2D3E4F5A6B7C");
    // The second record differs in id and has no hiddenAt.
    second.hiddenAt.reset();
    const ArchiveIndex index{1, {fullRecord(), second}};
    const QByteArray json = ArchiveJson::encode(index);
    // Top-level keys are written sorted, so recordings comes before schemaVersion, written with a
    // space after the colon.
    QVERIFY(json.indexOf("\"recordings\"") < json.indexOf("\"schemaVersion\": 1"));
    const ArchiveIndex readBack = ArchiveJson::decode<ArchiveIndex>(json);
    QCOMPARE(readBack.schemaVersion, 1);
    QCOMPARE(readBack.recordings, index.recordings);
}

void TestArchiveRecords::indexVersionRules()
{
    try {
        // The fixture declares schema version 2.
        ArchiveJson::decode<ArchiveIndex>(fixture(u"fixtures/index-v2.json"_s));
        QFAIL("an index of version 2 must not load");
    } catch (const ArchiveSchemaError &error) {
        QCOMPARE(error.errorCase(), ArchiveSchemaError::Case::unsupportedVersion);
        QCOMPARE(error.version(), 2);
        QCOMPARE(error.userMessage(),
                 u"Archive format 2 is not supported by this version of Olvane. Use a compatible app version."_s);
    }

    // The version decides before the records are looked at.
    QVERIFY_THROWS_EXCEPTION(ArchiveSchemaError,
                             ArchiveIndex::fromJson(objectFrom(R"({"schemaVersion":0,"recordings":[{"id":1}]})")));

    // Reports the decoding path, a version-error marker, or decoded when nothing was thrown.
    const auto decodingPathOf = [](const char *json) -> QString {
        try {
            ArchiveIndex::fromJson(objectFrom(json));
        } catch (const JsonDecodingError &error) {
            return error.codingPath();
        } catch (const ArchiveSchemaError &) {
            return u"version error"_s;
        }
        return u"decoded"_s;
    };
    QCOMPARE(decodingPathOf(R"({"recordings":[]})"), u"schemaVersion"_s);
    // A string version is a decoding error, not a version error.
    QCOMPARE(decodingPathOf(R"({"schemaVersion":"1","recordings":[]})"), u"schemaVersion"_s);
    // 1.5 fails but 1.0 passes, so a double holding a whole number is read as an integer.
    QCOMPARE(decodingPathOf(R"({"schemaVersion":1.5,"recordings":[]})"), u"schemaVersion"_s);
    QCOMPARE(decodingPathOf(R"({"schemaVersion":1.0,"recordings":[]})"), u"decoded"_s);
    // With a valid version, a missing recordings key is the next failure.
    QCOMPARE(decodingPathOf(R"({"schemaVersion":1})"), u"recordings"_s);

    // One record with a bad stage makes the whole index unreadable.
    QJsonObject bad = fullRecord().toJson();
    bad.insert("stage"_L1, u"archived"_s);
    const QJsonObject index{{u"schemaVersion"_s, 1}, {u"recordings"_s, QJsonArray{fullRecord().toJson(), bad}}};
    try {
        ArchiveIndex::fromJson(index);
        QFAIL("the index must not decode");
    } catch (const JsonDecodingError &error) {
        // The path carries the record's index in recordings, so the second record shows as [1].
        QCOMPARE(error.codingPath(), u"recordings[1].stage"_s);
    }

    // Truncated text does not parse and a top-level array is not an object; both fail as
    // JsonDecodingError.
    QVERIFY_THROWS_EXCEPTION(JsonDecodingError, ArchiveJson::decode<ArchiveIndex>("{\"schemaVersion\": 1,"));
    QVERIFY_THROWS_EXCEPTION(JsonDecodingError, ArchiveJson::decode<ArchiveIndex>("[1]"));
}

// Runs the tests under a QCoreApplication without any GUI.
QTEST_GUILESS_MAIN(TestArchiveRecords)
#include "tst_archive_records.moc"
