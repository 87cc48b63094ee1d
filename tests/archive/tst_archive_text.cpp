/*
 * Tests the archive's text helpers and pins their exact output. The helpers covered are clock
 * formatting, transcript suitability, attention reasons, stage queries, searchable text, note-type
 * titles, picking the first featured voice-memo report, and Markdown rendering. Small builders in
 * the anonymous namespace start from one fixed recording and vary only the fields each case needs.
 * Data-driven slots feed rows to their same-named test. The Markdown tests compare against golden
 * files read from the test data directory.
 */
#include "archive/ClockString.h"
#include "archive/FirstICloudSummaryExperience.h"
#include "archive/MarkdownRenderer.h"
#include "archive/RecordingRecord.h"
#include "archive/TranscriptSuitability.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <limits>

using namespace corvel;
using namespace Qt::Literals::StringLiterals;

// Registers the record type with Qt's meta-type system so that QTest data columns can hold whole
// records and QFETCH can copy them back out.
Q_DECLARE_METATYPE(corvel::RecordingRecord)

namespace {

// The 1:33 is the 93.4-second fixture duration rounded to whole seconds, so this text depends on
// the duration set in recording().
const QString noSpeechFor93s = u"No recognizable speech was found in this 1:33 recording. The original audio is "
                               "safe; retry transcription if it contains speech."_s;
const QString stoppedText = u"Processing stopped. Open this recording for details or retry."_s;

// Reads an expected-output file as UTF-8. A missing file aborts the whole run through qFatal
// rather than failing one comparison, and the comparison that follows is exact.
QString golden(const QString &name)
{
    QFile file(QStringLiteral(CORVEL_TEST_DATA_DIR "/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Baseline record shared by every test. Its title carries asterisks, a slash and a hash so that
// the renderer has Markdown-significant characters to handle, and its recorded time has
// milliseconds.
RecordingRecord recording()
{
    RecordingRecord record;
    record.id = QUuid::createUuid();
    record.title = u"Plans for *Q2* / Q3 # draft"_s;
    record.recordedAt = utc("2025-03-14T09:26:53.750Z");
    record.importedAt = utc("2025-03-14T09:30:00Z");
    record.duration = 93.4;
    record.sourceFileName = u"20250314 092653.m4a"_s;
    record.deviceName = u"ZOOM H1"_s;
    record.fingerprintSHA256 = u"00"_s;
    record.audioFileName = u"original.m4a"_s;
    return record;
}

// Fields are listed in aggregate order: creation time, engine label, locale, a local processing
// boundary, the text, and an empty segment list.
TranscriptArtifact transcript(const QString &text)
{
    return {utc("2025-03-14T09:31:10Z"), u"whisper large-v3-turbo"_s, u"en-US"_s, ProcessingBoundary::local, text, {}};
}

SummaryArtifact summary(const QString &overview)
{
    SummaryArtifact report;
    report.generatedAt = utc("2025-03-14T09:32:00Z");
    report.route = u"Ollama"_s;
    report.overview = overview;
    return report;
}

// Builds a record whose failed operation is the summary step. The message, the transcript and the
// report are each optional, so the attention cases can combine them freely.
RecordingRecord failed(std::optional<QString> message, std::optional<QString> transcriptText, bool withReport)
{
    RecordingRecord record = recording();
    record.stage = ProcessingStage::failed;
    record.failedOperation = u"Summary"_s;
    record.failureMessage = std::move(message);
    if (transcriptText)
        record.transcript = transcript(*transcriptText);
    if (withReport)
        record.summary = summary(u"Overview"_s);
    return record;
}

// A completed record with both a transcript and a report, under the device name that the
// featured-report query looks for. Only the report's generation time and the title vary, which
// lets ordering and ties be controlled.
RecordingRecord voiceMemo(const char *generatedAt, const QString &title)
{
    RecordingRecord record = recording();
    record.title = title;
    record.deviceName = u"iCloud (Mac folder)"_s;
    record.stage = ProcessingStage::completed;
    record.transcript = transcript(u"words"_s);
    record.summary = summary(u"Overview"_s);
    record.summary->generatedAt = utc(generatedAt);
    return record;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
class TestArchiveText : public QObject
{
    Q_OBJECT

private slots:
    void clockStrings_data();
    void clockStrings();
    void recognizedCharacters_data();
    void recognizedCharacters();
    void attentionReason_data();
    void attentionReason();
    void stageQueries();
    void searchableText();
    void noteTypeTitle();
    void firstVoiceMemoReport();

    void transcriptMarkdown();
    void summaryMarkdown();
};

void TestArchiveText::clockStrings_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");

    // Zero, negative, NaN and infinite inputs all give 0:00. Rounding is to the nearest second
    // with halves going up: 59.5 becomes 60 and so 1:00. The hour field appears only from 3600
    // seconds on, so 3599.5 switches format to 1:00:00.
    QTest::newRow("zero") << 0.0 << u"0:00"_s;
    QTest::newRow("negative zero") << -0.0 << u"0:00"_s;
    QTest::newRow("rounds down") << 59.4 << u"0:59"_s;
    QTest::newRow("half rounds up") << 59.5 << u"1:00"_s;
    QTest::newRow("minutes") << 307.0 << u"5:07"_s;
    QTest::newRow("last second below an hour") << 3599.4 << u"59:59"_s;
    QTest::newRow("rounds into the hour") << 3599.5 << u"1:00:00"_s;
    QTest::newRow("hours") << 3661.0 << u"1:01:01"_s;
    QTest::newRow("double-digit hours") << 43389.0 << u"12:03:09"_s;
    QTest::newRow("hundred hours") << 360000.0 << u"100:00:00"_s;
    QTest::newRow("negative") << -1.0 << u"0:00"_s;
    QTest::newRow("slightly negative") << -0.4 << u"0:00"_s;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"0:00"_s;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << u"0:00"_s;
    // At 2^63 the expected result falls back to 0:00, while the largest double below it still
    // formats fully. Its hour count is 9223372036854774784 divided by 3600, which is
    // 2562047788015215 hours with 13 minutes and 4 seconds left over.
    QTest::newRow("2^63") << 9223372036854775808.0 << u"0:00"_s;
    QTest::newRow("just below 2^63") << 9223372036854774784.0 << u"2562047788015215:13:04"_s;
}

void TestArchiveText::clockStrings()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(clockString(seconds), expected);
}

void TestArchiveText::recognizedCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");

    QTest::newRow("empty") << QString() << qsizetype(0);
    // Whitespace, punctuation, symbols and emoji count as zero. Letters, digits and letter-numbers
    // in any script count, and so does a combining mark, which is why e with an acute accent gives
    // 2. A supplementary-plane digit counts once, and a lone surrogate counts as nothing.
    QTest::newRow("blanks and punctuation") << u" \n\t.,!?… — «»"_s << qsizetype(0);
    QTest::newRow("symbols and emoji") << u"+ = $ ♪ 😀"_s << qsizetype(0);
    QTest::newRow("single digit") << u"7"_s << qsizetype(1);
    QTest::newRow("combining accent counts two") << u"e\u0301"_s << qsizetype(2);
    QTest::newRow("other scripts") << u"日本 한 ไทย"_s << qsizetype(6);
    QTest::newRow("letter number") << u"Ⅻ"_s << qsizetype(1);
    QTest::newRow("digit outside the BMP") << u"\U0001D7D9"_s << qsizetype(1);
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << qsizetype(0);
}

void TestArchiveText::recognizedCharacters()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QCOMPARE(TranscriptSuitability::recognizedCharacterCount(text), count);
    // The suitability reason is expected exactly when nothing recognizable is found, so this
    // checks the count and the reason together.
    QCOMPARE(TranscriptSuitability::reason(text, 93.4).has_value(), count == 0);
}

void TestArchiveText::attentionReason_data()
{
    QTest::addColumn<RecordingRecord>("record");
    // A null QString in this column means no attention reason at all, as opposed to an empty one.
    QTest::addColumn<QString>("expected"); // null: no attention text

    const QString codexWorkdir = u"OpenAI Codex v0.50 failed: workdir: /tmp/corvel-codex-1"_s;
    // A transcript with no recognizable speech and no report shows the no-speech text in place of
    // the provider message. Once a report exists, the provider message or the generic stopped text
    // shows instead.
    QTest::newRow("no speech wins over the message")
        << failed(u"Provider failed"_s, u" ... ?! "_s, false) << noSpeechFor93s;
    QTest::newRow("no speech without a message") << failed(std::nullopt, QString(), false) << noSpeechFor93s;
    QTest::newRow("with a report the message shows")
        << failed(u"Provider failed"_s, u" ... "_s, true) << u"Provider failed"_s;
    QTest::newRow("with a report and no message") << failed(std::nullopt, u" ... "_s, true) << stoppedText;
    QTest::newRow("no message") << failed(std::nullopt, std::nullopt, false) << stoppedText;
    QTest::newRow("speech found: the message shows")
        << failed(u"Provider failed"_s, u"Hello"_s, false) << u"Provider failed"_s;
    // A provider message with a lowercase workdir marker is swapped for fixed guidance. The next
    // two rows show that the marker must be present and that the match is case-sensitive.
    QTest::newRow("codex workdir failure")
        << failed(codexWorkdir, std::nullopt, false)
        << u"Codex could not create notes. Check the ChatGPT connection and retry. The transcript is safe."_s;
    QTest::newRow("codex without workdir")
        << failed(u"OpenAI Codex stopped"_s, std::nullopt, false) << u"OpenAI Codex stopped"_s;
    QTest::newRow("workdir in other case")
        << failed(u"OpenAI Codex Workdir: x"_s, std::nullopt, false) << u"OpenAI Codex Workdir: x"_s;

    // An old failure message and an empty transcript give no reason once the stage is no longer
    // failed.
    RecordingRecord notFailed = failed(u"old message"_s, QString(), false);
    notFailed.stage = ProcessingStage::transcribed;
    QTest::newRow("not failed, empty transcript") << notFailed << QString();
}

void TestArchiveText::attentionReason()
{
    QFETCH(RecordingRecord, record);
    QFETCH(QString, expected);
    const std::optional<QString> reason = record.attentionReason();
    // Compares whether a reason exists before comparing text, so that an empty reason and no
    // reason stay distinguishable.
    QCOMPARE(reason.has_value(), !expected.isNull());
    if (reason)
        QCOMPARE(*reason, expected);
}

void TestArchiveText::stageQueries()
{
    QStringList working;
    for (ProcessingStage stage : ProcessingStage::allCases()) {
        if (stage.isWorking())
            working << stage.rawValue();
    }
    // Only these two stages count as working, listed in their allCases order.
    QCOMPARE(working, QStringList({u"transcribing"_s, u"summarizing"_s}));

    // A summary retry needs all three of the following: the failed stage, "Summary" as the failed
    // operation, and a transcript. Each later step removes one of them, and a missing transcript
    // also turns on the transcription requirement.
    RecordingRecord record = failed(u"x"_s, u"text"_s, false);
    QVERIFY(record.canRetrySummary());
    QVERIFY(!record.requiresTranscriptionForProcessing());
    record.failedOperation = u"Transcription"_s;
    QVERIFY(!record.canRetrySummary());
    record.failedOperation.reset();
    QVERIFY(!record.canRetrySummary());
    record = failed(u"x"_s, std::nullopt, false);
    QVERIFY(!record.canRetrySummary());
    QVERIFY(record.requiresTranscriptionForProcessing());
    record = failed(u"x"_s, u"text"_s, false);
    record.stage = ProcessingStage::completed;
    QVERIFY(!record.canRetrySummary());

    // Hidden state follows only whether hiddenAt is set.
    QVERIFY(!record.isHidden());
    record.hiddenAt = utc("2025-03-16T10:00:00Z");
    QVERIFY(record.isHidden());
}

void TestArchiveText::searchableText()
{
    RecordingRecord record = recording();
    // The title, source file name and device name are joined with newlines.
    QCOMPARE(record.searchableText(), u"Plans for *Q2* / Q3 # draft\n20250314 092653.m4a\nZOOM H1"_s);

    record.transcript = transcript(QString());
    record.summary = summary(u"The overview"_s);
    // An empty transcript still adds its own line, which shows up as the blank line before the
    // overview. Once the transcript is removed, only a single newline comes before the overview.
    QCOMPARE(record.searchableText(), u"Plans for *Q2* / Q3 # draft\n20250314 092653.m4a\nZOOM H1\n\nThe overview"_s);

    record.transcript.reset();
    QCOMPARE(record.searchableText(), u"Plans for *Q2* / Q3 # draft\n20250314 092653.m4a\nZOOM H1\nThe overview"_s);
}

void TestArchiveText::noteTypeTitle()
{
    SummaryArtifact report = summary(QString());
    // There is no title when the category is unset or general. A non-general category has a fixed
    // title, and an assigned note tag's title overrides the category.
    QVERIFY(!report.noteTypeTitle());
    report.category = SummaryTemplate::general;
    QVERIFY(!report.noteTypeTitle());
    report.category = SummaryTemplate::meeting;
    QCOMPARE(report.noteTypeTitle(), u"Meeting"_s);
    report.category = SummaryTemplate::voiceMemo;
    QCOMPARE(report.noteTypeTitle(), u"Memo"_s);
    report.category = SummaryTemplate::meeting;
    report.noteTag = AssignedNoteTag{u"interview"_s, u"Interview"_s};
    QCOMPARE(report.noteTypeTitle(), u"Interview"_s);
}

void TestArchiveText::firstVoiceMemoReport()
{
    // Each of these four records is disqualified by one trait: being hidden, having a different
    // device name, being in a working stage, or having no report. This holds even though they
    // carry the oldest report time.
    RecordingRecord hiddenOldest = voiceMemo("2025-03-01T08:00:00Z", u"hidden"_s);
    hiddenOldest.hiddenAt = utc("2025-03-02T08:00:00Z");
    RecordingRecord otherDevice = voiceMemo("2025-03-01T08:00:00Z", u"recorder"_s);
    otherDevice.deviceName = u"iCloud"_s;
    RecordingRecord working = voiceMemo("2025-03-01T08:00:00Z", u"working"_s);
    working.stage = ProcessingStage::summarizing;
    RecordingRecord transcriptOnly = voiceMemo("2025-03-01T08:00:00Z", u"no report"_s);
    transcriptOnly.summary.reset();

    const QList<RecordingRecord> recordings = {
        hiddenOldest,
        otherDevice,
        working,
        transcriptOnly,
        voiceMemo("2025-03-05T08:00:00Z", u"later"_s),
        voiceMemo("2025-03-04T08:00:00Z", u"first of the tie"_s),
        voiceMemo("2025-03-04T08:00:00Z", u"second of the tie"_s),
    };
    // Among the eligible records the earliest report time wins. The two records tied on 03-04
    // resolve to the one earlier in the list.
    const std::optional<RecordingRecord> featured = FirstICloudSummaryExperience::recording(recordings);
    QVERIFY(featured);
    QCOMPARE(featured->title, u"first of the tie"_s);

    // Expects no result when every candidate is disqualified and when the list is empty.
    QVERIFY(!FirstICloudSummaryExperience::recording({hiddenOldest, otherDevice, working, transcriptOnly}));
    QVERIFY(!FirstICloudSummaryExperience::recording({}));
}

void TestArchiveText::transcriptMarkdown()
{
    const RecordingRecord record = recording();
    TranscriptArtifact full = transcript(u"Ship the beta on Friday.\nAsk Dana about the split."_s);
    // The start times 59.5 and 3725.4 match clock cases where rounding carries into a new minute,
    // and where the hour form appears (1:02:05). The last segment's text carries Markdown
    // emphasis.
    full.segments = {
        {QUuid::createUuid(), 0, 4, u"Ship the beta on Friday."_s},
        {QUuid::createUuid(), 59.5, 62, u"Ask Dana about the split."_s},
        {QUuid::createUuid(), 3725.4, 3730, u"**Wrap-up**"_s},
    };
    QCOMPARE(MarkdownRenderer::transcript(record, full), golden(u"transcript.md"_s));

    RecordingRecord untitled = record;
    untitled.title.clear();
    // An untitled record with an empty transcript that has no segments is pinned by a separate
    // golden file.
    QCOMPARE(MarkdownRenderer::transcript(untitled, transcript(QString())), golden(u"transcript-no-segments.md"_s));
}

void TestArchiveText::summaryMarkdown()
{
    const RecordingRecord record = recording();
    SummaryArtifact full = summary(u"Release planning.\nTwo lines."_s);
    full.route = u"Codex CLI"_s;
    full.boundary = ProcessingBoundary::external;
    full.model = u"gpt-5"_s; // never shown
    full.category = SummaryTemplate::meeting;
    full.userTags = QStringList{u"hidden-tag"_s};
    full.keyPoints = {u"Beta ships *Friday*"_s};
    full.decisions = {u"Keep the 3/4 split"_s};
    // The action items cover an owner with a due date, an empty owner string, a missing owner with
    // a due date, and neither.
    full.actionItems = {
        {QUuid::createUuid(), u"Ask Dana"_s, u"Sam"_s, u"Thursday"_s},
        {QUuid::createUuid(), u"Book the room"_s, QString(), std::nullopt},
        {QUuid::createUuid(), u"Send notes"_s, std::nullopt, u"next week"_s},
        {QUuid::createUuid(), u"Tidy up"_s, std::nullopt, std::nullopt},
    };
    // The moments include one with no time, and the timed ones are given out of time order.
    full.notableMoments = {
        {QUuid::createUuid(), 3725.4, u"Wrap-up"_s},
        {QUuid::createUuid(), std::nullopt, u"Laughter"_s},
        {QUuid::createUuid(), 59.5, u"Split"_s},
    };
    QCOMPARE(MarkdownRenderer::summary(record, full), golden(u"summary.md"_s));

    RecordingRecord untitled = record;
    untitled.title.clear();
    QCOMPARE(MarkdownRenderer::summary(untitled, summary(QString())), golden(u"summary-empty.md"_s));
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestArchiveText)
#include "tst_archive_text.moc"
