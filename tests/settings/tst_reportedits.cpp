/*
 * Tests the text-revision path for a saved summary report. SummaryRevision holds a report's texts
 * as plain strings, ReportTextEdits is a list of find-and-replace edits, and
 * resolvingQuotedReplacement rewrites edits from a model using a quoted request. The flow is:
 * build a revision from a recording or a sample, then apply edits. Either every edit succeeds or
 * SummaryServiceError is thrown with a fixed user message. revised then merges the revision back
 * into a report, keeping its metadata and splitting multi-line texts into lists. JSON goes through
 * ArchiveJson, which throws JsonDecodingError on malformed input.
 */
#include "ai/SummaryServiceError.h"
#include "archive/ArchiveJson.h"
#include "archive/JsonDecodingError.h"
#include "archive/RecordingRecord.h"
#include "archive/ReportTextEdits.h"
#include "archive/SummaryRevision.h"

#include <QJsonDocument>
#include <QTest>

using namespace corvel;
using Edit = ReportTextEdits::Edit;
using Field = ReportTextEdits::Edit::Field;

// The custom types must be registered as metatypes so QTest::addColumn and QFETCH can carry them
// in data-driven rows.
Q_DECLARE_METATYPE(corvel::ReportTextEdits)
Q_DECLARE_METATYPE(corvel::SummaryServiceError::Case)

namespace {

// Fixed ids let the tests check that an edited action item or moment keeps its identity instead of
// getting a new one.
const QUuid kTaskId = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const QUuid kVenueId = QUuid::fromString(QStringLiteral("66666666-7777-8888-9999-AAAAAAAAAAAA"));
const QUuid kMomentId = QUuid::fromString(QStringLiteral("BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF"));

// The tests compare user messages word for word, so any change to a message in the product must
// also be made here.
const QString kNoUsableChange =
    QStringLiteral("The model did not provide a usable report change. Describe the change and try again.");
const QString kEmptyOrUnchanged =
    QStringLiteral("The draft contains an empty or unchanged edit. The saved report is unchanged.");
const QString kNoMatch = QStringLiteral(
    "The draft did not match the current report text. The saved report is unchanged; retry with a specific "
    "instruction.");
const QString kUnreadable = QStringLiteral("The AI route returned notes that Olvane could not read.");

// In this sample, "plan" appears in the title, overview, decisions and both action tasks, but not
// in the key points, open question or moment; the allText tests depend on this. The first item has
// an owner but no due date, and the second has a due date but no owner.
SummaryRevision sampleRevision()
{
    return {QStringLiteral("Launch sync / plan"),
            QStringLiteral("We agreed the plan for the launch."),
            QStringLiteral("Launch in May\nBudget approved"),
            QStringLiteral("Ship the plan"),
            {ActionItem{kTaskId, QStringLiteral("Write the plan"), QStringLiteral("Aiko"), std::nullopt},
             ActionItem{kVenueId, QStringLiteral("Book the venue for the plan"), std::nullopt, QStringLiteral("Friday")}},
            QStringLiteral("Who hosts?"),
            {NotableMoment{kMomentId, 12.5, QStringLiteral("The launch date was set")}}};
}

// The metadata fields get non-default values so that revisedKeepsTheReportAndSplitsLines can show
// they pass through unchanged.
SummaryArtifact sampleReport()
{
    SummaryArtifact report;
    report.generatedAt = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    report.route = QStringLiteral("Codex CLI");
    report.model = QStringLiteral("gpt-6-luna");
    report.boundary = ProcessingBoundary::external;
    report.overview = QStringLiteral("Old overview");
    report.keyPoints = {QStringLiteral("one"), QStringLiteral("two")};
    report.category = SummaryTemplate::meeting;
    report.noteTag = AssignedNoteTag{QStringLiteral("meeting"), QStringLiteral("Meeting")};
    report.userTags = QStringList{QStringLiteral("launch")};
    return report;
}

// Each braced Edit gives, in order, the field, the optional item index, the old text and the new
// text.
ReportTextEdits editsOf(std::initializer_list<Edit> edits)
{
    return ReportTextEdits{QList<Edit>(edits)};
}

} // namespace

class TestReportEdits : public QObject
{
    Q_OBJECT

private slots:
    // Only the title and overview decide validity; each row blanks one of them.
    void revisionNeedsATitleAndAnOverview_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("overview");
        QTest::addColumn<bool>("valid");
        QTest::newRow("both") << "T" << "O" << true;
        // The line separator U+2028 and the ideographic space U+3000 must count as blank too, not
        // just ASCII whitespace.
        QTest::newRow("blank title") << QStringLiteral(" \t\r\n\u2028\u3000") << "O" << false;
        QTest::newRow("blank overview") << "T" << QStringLiteral("\n ") << false;
    }

    void revisionNeedsATitleAndAnOverview()
    {
        QFETCH(QString, title);
        QFETCH(QString, overview);
        QFETCH(bool, valid);
        // Nothing else matters: no key points, decisions or action items is fine.
        const SummaryRevision revision{title, overview, {}, {}, {}, {}, {}};
        QCOMPARE(revision.isValid(), valid);
    }

    // fromRecording returns nullopt until the recording has a summary. The title comes from the
    // recording, not the report.
    void revisionOfARecordingJoinsItsLists()
    {
        RecordingRecord recording;
        recording.title = QStringLiteral("Call");
        QCOMPARE(SummaryRevision::fromRecording(recording), std::nullopt);

        recording.summary = sampleReport();
        recording.summary->decisions = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        const SummaryRevision revision = *SummaryRevision::fromRecording(recording);
        QCOMPARE(revision.title, "Call");
        QCOMPARE(revision.overview, "Old overview");
        // List fields are joined with a newline, so ["one", "two"] becomes "one\ntwo", and an
        // empty list becomes "".
        QCOMPARE(revision.keyPoints, "one\ntwo");
        QCOMPARE(revision.decisions, "a\nb\nc");
        QCOMPARE(revision.openQuestions, "");
    }

    // revised must replace only the text fields and copy generation time, route, model, boundary,
    // category and tags from the given report.
    void revisedKeepsTheReportAndSplitsLines()
    {
        SummaryRevision revision = sampleRevision();
        revision.overview = QStringLiteral("  New overview\n");
        // CRLF counts as a line break, blank lines are dropped, and each line is trimmed, so this
        // becomes ["a", "b"].
        revision.keyPoints = QStringLiteral("a\r\n\r\n  b  \n");
        // U+2028, NEL (U+0085) and vertical tab also split lines, giving four decisions.
        revision.decisions = QStringLiteral("x\u2028y\u0085z\u000Bw");
        // A text of only whitespace gives an empty list, not a list holding one empty string.
        revision.openQuestions = QStringLiteral(" \n ");
        // An item with an empty task is appended, and the first item's task is given padding, to
        // show that items are not cleaned up.
        revision.actionItems << ActionItem{QUuid::createUuid(), QStringLiteral(""), std::nullopt, std::nullopt};
        revision.actionItems[0].task = QStringLiteral("  padded  ");

        const SummaryArtifact report = sampleReport();
        const SummaryArtifact revised = revision.revised(report);
        QCOMPARE(revised.generatedAt, report.generatedAt);
        QCOMPARE(revised.route, report.route);
        QCOMPARE(revised.model, report.model);
        QCOMPARE(revised.boundary, report.boundary);
        QCOMPARE(revised.category, report.category);
        QCOMPARE(revised.noteTag, report.noteTag);
        QCOMPARE(revised.userTags, report.userTags);
        QCOMPARE(revised.overview, "New overview");
        QCOMPARE(revised.keyPoints, (QStringList{"a", "b"}));
        QCOMPARE(revised.decisions, (QStringList{"x", "y", "z", "w"}));
        QCOMPARE(revised.openQuestions, QStringList());
        // Items are taken as they are: nothing trimmed, an empty task kept.
        QCOMPARE(revised.actionItems, revision.actionItems);
        QCOMPARE(revised.notableMoments, revision.notableMoments);
    }

    // QJsonObject::keys comes back sorted, so the expected list is in alphabetical order, not
    // declaration order.
    void revisionJsonHasExactlyItsSevenKeys()
    {
        const SummaryRevision revision = sampleRevision();
        const QByteArray json = ArchiveJson::encode(revision);
        QVERIFY(json.contains("\"Launch sync / plan\""));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QCOMPARE(object.keys(), (QStringList{"actionItems", "decisions", "keyPoints", "notableMoments",
                                             "openQuestions", "overview", "title"}));
        QCOMPARE(ArchiveJson::decode<SummaryRevision>(json), revision);

        // Every one of the seven keys is required; dropping any one, here decisions, must make
        // decoding throw.
        QJsonObject missing = object;
        missing.remove("decisions");
        QVERIFY_THROWS_EXCEPTION(JsonDecodingError,
                                 ArchiveJson::decode<SummaryRevision>(QJsonDocument(missing).toJson()));
    }

    // Rows cover what decoding accepts and rejects. One bad edit rejects the whole list rather
    // than being skipped.
    void editsJsonReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<ReportTextEdits>("expected");
        // Unknown keys such as "extra" are ignored. A missing itemIndex and a null itemIndex both
        // decode to nullopt.
        QTest::newRow("index missing, null or given")
            << QByteArray(R"({"edits": [{"field": "title", "oldText": "a", "newText": "b", "extra": 1},
                                        {"field": "overview", "itemIndex": null, "oldText": "c", "newText": "d"},
                                        {"field": "momentText", "itemIndex": 2, "oldText": "e", "newText": "f"}]})")
            << true
            << editsOf({{Field::title, std::nullopt, "a", "b"},
                        {Field::overview, std::nullopt, "c", "d"},
                        {Field::momentText, 2, "e", "f"}});
        // Field names are case-sensitive, so "Title" is unknown even though "title" is valid.
        QTest::newRow("unknown field fails the list")
            << QByteArray(R"({"edits": [{"field": "title", "oldText": "a", "newText": "b"},
                                        {"field": "Title", "oldText": "a", "newText": "b"}]})")
            << false << ReportTextEdits{};
        // The index must be an integer; 1.5 is rejected rather than truncated to 1.
        QTest::newRow("index that is no integer")
            << QByteArray(R"({"edits": [{"field": "actionDue", "itemIndex": 1.5, "oldText": "a", "newText": "b"}]})")
            << false << ReportTextEdits{};
        QTest::newRow("new text missing")
            << QByteArray(R"({"edits": [{"field": "title", "oldText": "a"}]})") << false << ReportTextEdits{};
        // The top-level key must be "edits"; any other object fails.
        QTest::newRow("no edits key") << QByteArray(R"({"changes": []})") << false << ReportTextEdits{};
    }

    void editsJsonReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(ReportTextEdits, expected);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(JsonDecodingError, ArchiveJson::decode<ReportTextEdits>(json));
            return;
        }
        const ReportTextEdits edits = ArchiveJson::decode<ReportTextEdits>(json);
        QVERIFY(edits == expected);
        // Encoding and then decoding again must give back the same edits.
        QCOMPARE(ArchiveJson::decode<ReportTextEdits>(ArchiveJson::encode(edits)), edits);
    }

    // The encoder leaves itemIndex out when it is nullopt rather than writing null. An index of 0
    // is still written, so zero is not treated as absent.
    void editsJsonLeavesAnAbsentIndexOut()
    {
        const QJsonObject object = editsOf({{Field::actionTask, 0, "a", "b"}, {Field::allText, std::nullopt, "c", "d"}})
                                       .toJson();
        const QJsonArray array = object.value("edits").toArray();
        QCOMPARE(array.at(0).toObject().value("itemIndex"), QJsonValue(0));
        QCOMPARE(array.at(0).toObject().value("field"), QJsonValue("actionTask"));
        QVERIFY(!array.at(1).toObject().contains("itemIndex"));
    }

    // commandFailed covers edits whose text does not fit the revision. invalidResponse covers
    // edits that conflict with the revision's structure or leave it invalid.
    void applyingFailsAsAWhole_data()
    {
        QTest::addColumn<ReportTextEdits>("edits");
        QTest::addColumn<SummaryServiceError::Case>("errorCase");
        QTest::addColumn<QString>("message");
        const auto failed = SummaryServiceError::Case::commandFailed;
        const auto unreadable = SummaryServiceError::Case::invalidResponse;

        // There are 33 copies of an edit with empty old text. The count check runs first, so the
        // message is kNoUsableChange rather than kEmptyOrUnchanged. 32 edits is accepted, as the
        // chain test shows.
        QList<Edit> tooMany(33, Edit{Field::title, std::nullopt, "", ""});
        QTest::newRow("no edit") << ReportTextEdits{} << failed << kNoUsableChange;
        QTest::newRow("33 edits, before any is looked at") << ReportTextEdits{tooMany} << failed << kNoUsableChange;
        QTest::newRow("empty old text") << editsOf({{Field::title, std::nullopt, "", "x"}}) << failed
                                        << kEmptyOrUnchanged;
        QTest::newRow("unchanged text") << editsOf({{Field::title, std::nullopt, "plan", "plan"}}) << failed
                                        << kEmptyOrUnchanged;
        QTest::newRow("no match") << editsOf({{Field::allText, std::nullopt, "budget cut", "x"}}) << failed << kNoMatch;
        // Matching is case-sensitive: the title holds "plan", not "Plan".
        QTest::newRow("letter case differs") << editsOf({{Field::title, std::nullopt, "Plan", "x"}}) << failed
                                             << kNoMatch;
        // Edits are limited to their field; "Who hosts" exists only in the open questions.
        QTest::newRow("text only in another field") << editsOf({{Field::overview, std::nullopt, "Who hosts", "x"}})
                                                    << failed << kNoMatch;
        // Item 1 has no owner, so any owner text is a failed match, not a structural error.
        QTest::newRow("owner of an item without one") << editsOf({{Field::actionOwner, 1, "Aiko", "Ben"}}) << failed
                                                      << kNoMatch;
        // The second edit sees the title after the first edit, "Launch sync / roadmap", which no
        // longer contains "plan".
        QTest::newRow("later edit fails after an earlier one matched")
            << editsOf({{Field::title, std::nullopt, "plan", "roadmap"}, {Field::title, std::nullopt, "plan", "x"}})
            << failed << kNoMatch;
        // Only item fields take an index; title and allText reject one.
        QTest::newRow("index on a text field") << editsOf({{Field::title, 0, "plan", "x"}}) << unreadable
                                               << kUnreadable;
        QTest::newRow("index on all text") << editsOf({{Field::allText, 0, "plan", "x"}}) << unreadable << kUnreadable;
        QTest::newRow("item field without index") << editsOf({{Field::actionTask, std::nullopt, "Write", "x"}})
                                                  << unreadable << kUnreadable;
        // There are two action items, so valid indexes are 0 and 1; 2 is out of range.
        QTest::newRow("index equal to the item count") << editsOf({{Field::actionDue, 2, "Friday", "Monday"}})
                                                       << unreadable << kUnreadable;
        QTest::newRow("negative index") << editsOf({{Field::momentText, -1, "launch", "x"}}) << unreadable
                                        << kUnreadable;
        // There is only one notable moment, so index 1 is out of range.
        QTest::newRow("moment index past the moments") << editsOf({{Field::momentText, 1, "launch", "x"}})
                                                       << unreadable << kUnreadable;
        // The edit matches, but the resulting whitespace-only title would fail isValid, so the
        // edit is rejected.
        QTest::newRow("blank title afterwards")
            << editsOf({{Field::title, std::nullopt, "Launch sync / plan", " \n"}}) << unreadable << kUnreadable;
    }

    // Every row must throw. QFAIL marks a silent success, and an exception of any other type
    // escapes the catch and fails the test.
    void applyingFailsAsAWhole()
    {
        QFETCH(ReportTextEdits, edits);
        QFETCH(SummaryServiceError::Case, errorCase);
        QFETCH(QString, message);
        try {
            edits.applying(sampleRevision());
            QFAIL("applying succeeded");
        } catch (const SummaryServiceError &error) {
            QCOMPARE(error.errorCase(), errorCase);
            QCOMPARE(error.userMessage(), message);
        }
    }

    // allText replaces every occurrence in every text field. Fields without a match, like the key
    // points, stay as they are.
    void allTextReachesEveryTextOfTheReport()
    {
        const SummaryRevision before = sampleRevision();
        const SummaryRevision after = editsOf({{Field::allText, std::nullopt, "plan", "roadmap"}}).applying(before);
        QCOMPARE(after.title, "Launch sync / roadmap");
        QCOMPARE(after.overview, "We agreed the roadmap for the launch.");
        QCOMPARE(after.decisions, "Ship the roadmap");
        QCOMPARE(after.actionItems[0].task, "Write the roadmap");
        QCOMPARE(after.actionItems[1].task, "Book the venue for the roadmap");
        QCOMPARE(after.keyPoints, before.keyPoints);
        // Item ids survive text edits.
        QCOMPARE(after.actionItems[0].id, kTaskId);

        // Owners, due dates and moments are texts of the report too.
        const SummaryRevision renamed = editsOf({{Field::allText, std::nullopt, "Aiko", "Ben"},
                                                 {Field::allText, std::nullopt, "Friday", "Monday"},
                                                 {Field::allText, std::nullopt, "date", "day"}})
                                            .applying(before);
        // Owner, due date and moment text are reached by allText as well.
        QCOMPARE(renamed.actionItems[0].owner, QStringLiteral("Ben"));
        QCOMPARE(renamed.actionItems[1].due, QStringLiteral("Monday"));
        // An absent owner stays nullopt and is not turned into an empty string.
        QCOMPARE(renamed.actionItems[1].owner, std::nullopt);
        QCOMPARE(renamed.notableMoments[0].text, "The launch day was set");
    }

    // Each item edit changes only the named field of the indexed item; ids and the moment's 12.5
    // time stay the same.
    void itemEditsKeepTheItemsIdentity()
    {
        const SummaryRevision after = editsOf({{Field::actionOwner, 0, "Aiko", "Ben"},
                                               {Field::actionDue, 1, "Friday", "Monday"},
                                               {Field::actionTask, 1, "venue", "hall"},
                                               {Field::momentText, 0, "date", "day"}})
                                          .applying(sampleRevision());
        QCOMPARE(after.actionItems[0], (ActionItem{kTaskId, "Write the plan", QStringLiteral("Ben"), std::nullopt}));
        QCOMPARE(after.actionItems[1],
                 (ActionItem{kVenueId, "Book the hall for the plan", std::nullopt, QStringLiteral("Monday")}));
        QCOMPARE(after.notableMoments[0], (NotableMoment{kMomentId, 12.5, "The launch day was set"}));
    }

    // Edit i replaces "step<i>." with "step<i+1>.". The trailing dot keeps "step1." from matching
    // inside "step10.".
    void editsApplyInOrderToTheChangedText()
    {
        // 32 edits, each matching only what the one before produced.
        QList<Edit> chain;
        for (int i = 0; i < 32; ++i)
            chain << Edit{Field::overview, std::nullopt, QStringLiteral("step%1.").arg(i), QStringLiteral("step%1.").arg(i + 1)};
        SummaryRevision revision = sampleRevision();
        // Both occurrences are replaced by every edit, so after 32 edits both read "step32.". This
        // also shows that 32 edits is under the limit.
        revision.overview = QStringLiteral("At step0. and again step0.");
        const SummaryRevision after = ReportTextEdits{chain}.applying(revision);
        QCOMPARE(after.overview, "At step32. and again step32.");
    }

    // Old text may cross a line break. After the merge, revised yields one key point where there
    // were two.
    void replacementsMaySpanAndMergeLines()
    {
        const SummaryRevision after =
            editsOf({{Field::keyPoints, std::nullopt, "May\nBudget", "May; budget"}}).applying(sampleRevision());
        QCOMPARE(after.keyPoints, "Launch in May; budget approved");
        QCOMPARE(after.revised(sampleReport()).keyPoints, QStringList{"Launch in May; budget approved"});
    }

    // When a request quotes exactly two different texts close together, model edits that only make
    // that substitution are reduced to one plain replacement. The field is taken from the request;
    // with no field named it is allText.
    void quotedReplacement_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<ReportTextEdits>("modelEdits");
        QTest::addColumn<ReportTextEdits>("expected");

        // Both model edits replace the first quoted word with the second inside a longer sentence,
        // which counts as a match for the quoted pair.
        const ReportTextEdits inSentences =
            editsOf({{Field::overview, std::nullopt, "次の会議で決める", "次の打ち合わせで決める"},
                     {Field::actionTask, 0, "会議の準備", "打ち合わせの準備"}});
        const QString japanese = QStringLiteral("「会議」を「打ち合わせ」に変更");
        auto single = [](Field field, const QString &from, const QString &to) {
            return editsOf({{field, std::nullopt, from, to}});
        };

        QTest::newRow("whole report") << japanese << inSentences << single(Field::allText, "会議", "打ち合わせ");
        QTest::newRow("title named") << japanese + " in the title" << inSentences
                                     << single(Field::title, "会議", "打ち合わせ");
        // When the request names both title and overview, overview is chosen.
        QTest::newRow("overview wins over title") << japanese + " title overview" << inSentences
                                                  << single(Field::overview, "会議", "打ち合わせ");
        // A field name written in Japanese maps to keyPoints. Straight and curly quotes may be
        // mixed in one pair.
        QTest::newRow("Japanese field name, letter case")
            << QStringLiteral("箇条書きの“会議”を\"打ち合わせ\"に") << inSentences
            << single(Field::keyPoints, "会議", "打ち合わせ");
        // Field names are matched regardless of case. The model's wider context ("the plan") is
        // reduced to the quoted texts.
        QTest::newRow("upper-case field name") << QStringLiteral("Change \"plan\" to \"roadmap\" in the TITLE")
                                               << single(Field::title, "the plan", "the roadmap")
                                               << single(Field::title, "plan", "roadmap");
        // Corner brackets and straight or curly quotes can pair with each other. The model's
        // overview field is replaced by allText because the request names no field.
        QTest::newRow("mixed marks") << QStringLiteral("『plan\" → “roadmap」") << single(Field::overview, "plan", "roadmap")
                                     << single(Field::allText, "plan", "roadmap");
        // 80 characters between the closing and opening quotes is the largest gap that still
        // counts as a pair; 81 does not.
        QTest::newRow("80 characters apart") << "\"plan\"" + QString(80, u'.') + "\"roadmap\""
                                             << single(Field::overview, "a plan", "a roadmap")
                                             << single(Field::allText, "plan", "roadmap");

        const ReportTextEdits model = single(Field::overview, "a plan", "a roadmap");
        QTest::newRow("81 characters apart") << "\"plan\"" + QString(81, u'.') + "\"roadmap\"" << model << model;
        // A line break or U+2028 between the quotes stops them from pairing, and the model edits
        // are returned unchanged.
        QTest::newRow("line break between") << QStringLiteral("\"plan\"\nto \"roadmap\"") << model << model;
        QTest::newRow("line separator between") << QStringLiteral("\"plan\" \u2028 \"roadmap\"") << model << model;
        QTest::newRow("one quotation only") << QStringLiteral("replace \"plan\" with roadmap") << model << model;
        QTest::newRow("same text quoted twice") << QStringLiteral("\"plan\" and \"plan\"") << model << model;
        // With no model edits there is nothing to check, so the empty list is returned as it is.
        QTest::newRow("no model edits") << QStringLiteral("\"plan\" to \"roadmap\"") << ReportTextEdits{}
                                        << ReportTextEdits{};
        const ReportTextEdits alsoOther = editsOf({{Field::overview, std::nullopt, "次の会議で決める", "次の打ち合わせで決定する"}});
        // The model also changed another word, so its edit is more than the quoted substitution
        // and is kept as it is.
        QTest::newRow("model also changed another word") << japanese << alsoOther << alsoOther;
        // One edit that has nothing to do with the quoted text keeps the whole list from being
        // reduced.
        const ReportTextEdits without = editsOf({{Field::title, std::nullopt, "Sync", "Meeting"}, model.edits.first()});
        QTest::newRow("an edit without the quoted text") << QStringLiteral("\"plan\" to \"roadmap\"") << without
                                                         << without;
    }

    void quotedReplacement()
    {
        QFETCH(QString, request);
        QFETCH(ReportTextEdits, modelEdits);
        QFETCH(ReportTextEdits, expected);
        const ReportTextEdits resolved = modelEdits.resolvingQuotedReplacement(request);
        // If the check fails, the resolved edits are printed as compact JSON to show what came
        // out.
        QVERIFY2(resolved == expected,
                 qPrintable(QString::fromUtf8(QJsonDocument(resolved.toJson()).toJson(QJsonDocument::Compact))));
    }
};

// No GUI application is needed. The moc include is required because Q_OBJECT is declared in this
// .cpp file.
QTEST_GUILESS_MAIN(TestReportEdits)
#include "tst_reportedits.moc"
