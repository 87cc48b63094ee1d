#include "archive/AnalysisRoute.h"
#include "archive/AssignedNoteTag.h"
#include "archive/JsonDecodingError.h"
#include "archive/JsonObjectReader.h"
#include "archive/NoteLanguage.h"
#include "archive/NoteTagRule.h"
#include "archive/SummaryTemplate.h"

#include <QJsonDocument>
#include <QTest>

using namespace corvel;
using namespace Qt::Literals::StringLiterals;

namespace {

QJsonObject objectFrom(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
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
};

void TestArchiveRecords::noteLanguageLookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -1: not found

    QTest::newRow("en") << u"en"_s << int(NoteLanguage::english);
    QTest::newRow("id is indonesian") << u"id"_s << int(NoteLanguage::indonesian);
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
    QCOMPARE(NoteLanguage(NoteLanguage::german).selectionTitle(), u"German \u2014 Deutsch"_s);
    QCOMPARE(NoteLanguage(NoteLanguage::japanese).selectionTitle(), u"Japanese \u2014 日本語"_s);
    QCOMPARE(NoteLanguage(NoteLanguage::english).selectionTitle(), u"English"_s);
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
    QCOMPARE(routes, QStringList({u"lmStudio"_s, u"codex"_s, u"openRouter"_s, u"ollama"_s, u"transcriptOnly"_s}));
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
    QCOMPARE(idsOf(builtIns), QStringList({u"meeting"_s, u"memo"_s}));
    QCOMPARE(builtIns[0].name, u"Meeting"_s);
    QCOMPARE(builtIns[0].prompt, QString());
    QCOMPARE(builtIns[1].name, u"Memo"_s);
    QCOMPARE(builtIns[1].prompt, u"memo prompt"_s);
    QVERIFY(builtIns[1].situation.endsWith(u"Use Memo when the situation is unclear."_s));

    const QList<NoteTagRule> custom = {
        {u"interview"_s, u"Interview"_s, u"Questions and answers."_s, u"  Quote answers.  "_s},
        {u"blank-prompt"_s, u"Lecture"_s, u"A talk."_s, u" \n\t "_s},
        {QString(), u"Untitled id"_s, u"Anything."_s, u"Keep it short."_s},
        {u"blank-name"_s, u"\n"_s, u"A walk."_s, u"Note the route."_s},
        {u"blank-situation"_s, u"Call"_s, QString(), u"Summarise."_s},
    };
    const QList<NoteTagRule> offered = NoteTagRule::offeredRules(u"m"_s, u"n"_s, custom);
    QCOMPARE(idsOf(offered), QStringList({u"meeting"_s, u"memo"_s, u"interview"_s, QString()}));
    QCOMPARE(offered[2], custom[0]); // kept untrimmed
    QCOMPARE(offered[3], custom[2]);
}

void TestArchiveRecords::noteTagJson()
{
    const NoteTagRule rule = NoteTagRule::fromJson(
        objectFrom(R"({"id":"x","name":"X","situation":"s","prompt":"p","extra":true})"));
    QCOMPARE(rule, (NoteTagRule{u"x"_s, u"X"_s, u"s"_s, u"p"_s}));
    QCOMPARE(qHash(rule), qHash(NoteTagRule{u"x"_s, u"X"_s, u"s"_s, u"p"_s}));
    QCOMPARE(rule.toJson().keys(), QStringList({u"id"_s, u"name"_s, u"prompt"_s, u"situation"_s}));
    QCOMPARE(NoteTagRule::fromJson(rule.toJson()), rule);

    QVERIFY_THROWS_EXCEPTION(JsonDecodingError, NoteTagRule::fromJson(objectFrom(R"({"id":"x","name":"X","situation":"s"})")));
    QVERIFY_THROWS_EXCEPTION(JsonDecodingError,
                             NoteTagRule::fromJson(objectFrom(R"({"id":"x","name":"X","situation":"s","prompt":3})")));

    const AssignedNoteTag tag = AssignedNoteTag::fromJson(objectFrom(R"({"id":"memo","name":"Memo","x":1})"));
    QCOMPARE(tag, (AssignedNoteTag{u"memo"_s, u"Memo"_s}));
    QCOMPARE(AssignedNoteTag::fromJson(tag.toJson()), tag);
    try {
        AssignedNoteTag::fromJson(objectFrom(R"({"id":"memo","name":null})"));
        QFAIL("a null name must not decode");
    } catch (const JsonDecodingError &error) {
        QCOMPARE(error.codingPath(), u"name"_s);
    }
}

QTEST_GUILESS_MAIN(TestArchiveRecords)
#include "tst_archive_records.moc"
