/*
 * Exercises SummaryService's handling of a model's report: the JSON schema sent to providers,
 * decodePayload accepting or rejecting answer text, and makeResult choosing the report type and
 * copying fields into the artifact. Data-driven rows start from the fixture payload and alter it
 * through the local helpers. Each row names the expected user message, and an empty string means
 * success. Rejections surface as SummaryServiceError, carrying either the generic
 * unreadable-answer message or a reason wrapped by rejected().
 */
#include "ReportPayloadTest.h"

#include "NotesFixtures.h"

#include "ai/SummaryService.h"
#include "ai/SummaryServiceError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace corvel;

namespace {

// Expected message for answers that cannot be parsed or lack the payload's shape; the length,
// control-text and language checks use rejected() instead.
const QString invalidResponse = QStringLiteral("The AI route returned notes that Olvane could not read.");

QString rejected(const QString &reason)
{
    // Builds the full expected wording of a rule rejection so rows only name the reason, for
    // example "the title is missing or too long".
    return QStringLiteral("AI notes were rejected: ") + reason
           + QStringLiteral(". The transcript is safe; retry or choose another model.");
}

QString json(const QJsonObject &object)
{
    // Compact output has no spaces, which the 1e999 row relies on when it searches for
    // "timestampSeconds":null.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString payloadWith(const QString &key, const QJsonValue &value)
{
    // insert replaces an existing key, so one call swaps a single field of an otherwise valid
    // payload.
    QJsonObject object = test::validPayloadObject();
    object.insert(key, value);
    return json(object);
}

QString payloadWithout(const QString &key)
{
    QJsonObject object = test::validPayloadObject();
    object.remove(key);
    return json(object);
}

QString payloadWithActionItem(const QJsonObject &item)
{
    // Replaces the whole list, so the row's item is the only action item the decoder sees.
    return payloadWith(QStringLiteral("actionItems"), QJsonArray{item});
}

QString payloadWithMoment(const QJsonValue &timestamp, const QString &text)
{
    // The timestamp is a QJsonValue so rows can pass null, a number or text.
    return payloadWith(QStringLiteral("notableMoments"),
                       QJsonArray{QJsonObject{{QStringLiteral("timestampSeconds"), timestamp},
                                              {QStringLiteral("text"), text}}});
}

QString englishOverview(const QString &overview)
{
    // The text is not forced to English; rows pair it with any output language to exercise the
    // language check.
    return payloadWith(QStringLiteral("overview"), overview);
}

} // namespace

void ReportPayloadTest::schemaMatchesGoldenFile_data()
{
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QStringList>("typeIds");
    QTest::addColumn<int>("maximum");

    // The limit 399 equals the longest overview the decoder accepts in decodesOrRejects.
    QTest::newRow("LM Studio limit") << "schema-lmstudio.json" << QStringList{"meeting", "memo"} << 399;
    // Ids with a slash and with Japanese text check their escaping against the golden file; -1
    // means no limit and becomes std::nullopt below.
    QTest::newRow("custom types, no limit")
        << "schema-custom-types.json" << QStringList{"meeting", "memo", "interview/1", QStringLiteral("取材")} << -1;
}

void ReportPayloadTest::schemaMatchesGoldenFile()
{
    QFETCH(QString, golden);
    QFETCH(QStringList, typeIds);
    QFETCH(int, maximum);

    QList<NoteTagRule> rules;
    // Name, situation and prompt are the same filler for every rule; only the ids vary between
    // rows.
    for (const QString &id : typeIds)
        rules.append(NoteTagRule{id, QStringLiteral("Name"), QStringLiteral("Situation"), QStringLiteral("Prompt")});
    const QString schema =
        SummaryService::summarySchema(rules, maximum < 0 ? std::nullopt : std::optional<int>(maximum));
    // A byte comparison catches any change in key order, spacing or escaping, not just in content.
    QCOMPARE(schema.toUtf8(), test::goldenFile(golden));

    // Providers parse it: the enum holds the ids themselves and the limit is a number.
    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(schema.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject properties = parsed.value(QStringLiteral("properties")).toObject();
    // The enum must list the ids themselves, in the order the rules were given.
    QCOMPARE(properties.value(QStringLiteral("typeID")).toObject().value(QStringLiteral("enum")).toArray(),
             QJsonArray::fromStringList(typeIds));
    const QJsonObject overview = properties.value(QStringLiteral("overview")).toObject();
    // maxLength is present exactly when a limit was passed.
    QCOMPARE(overview.contains(QStringLiteral("maxLength")), maximum >= 0);
    if (maximum >= 0)
        QCOMPARE(overview.value(QStringLiteral("maxLength")).toInt(), maximum);
}

void ReportPayloadTest::schemaWithoutTypesAllowsNone()
{
    // With no rules the schema still carries typeID's enum, as an empty array rather than a
    // missing key.
    const QJsonObject parsed = QJsonDocument::fromJson(SummaryService::summarySchema({}, std::nullopt).toUtf8()).object();
    const QJsonValue typeEnum =
        parsed.value(QStringLiteral("properties")).toObject().value(QStringLiteral("typeID")).toObject().value(
            QStringLiteral("enum"));
    QVERIFY(typeEnum.isArray());
    QVERIFY(typeEnum.toArray().isEmpty());
}

void ReportPayloadTest::decodesOrRejects_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("language"); // empty: no language check
    QTest::addColumn<QString>("error");    // empty: decodes

    // Rows that expect success mostly use this unchanged fixture, which passes the English check;
    // most rejecting rows differ from it in one key.
    const QString valid = json(test::validPayloadObject());
    const QString title = QStringLiteral("the title is missing or too long");
    const QString overview = QStringLiteral("the overview is missing or too long");
    const QString control = QStringLiteral("the response contains model control text");
    const QString notEnglish = QStringLiteral("the overview is not in English");
    const QString notJapanese = QStringLiteral("the overview is not in Japanese");

    // Fences and surrounding text.
    QTest::newRow("plain") << valid << "en" << QString();
    // Blank lines and spaces around the object are tolerated, but other text outside it is not, as
    // the prose rows show.
    QTest::newRow("blank lines around") << "\n\n  " + valid + "\n \n" << "en" << QString();
    QTest::newRow("json fence") << "```json\n" + valid + "\n```" << "en" << QString();
    QTest::newRow("bare fence") << "```\n" + valid + "\n```" << "en" << QString();
    // The fence tag is matched case-sensitively: only a ```json fence or a bare ``` fence is
    // stripped.
    QTest::newRow("JSON fence in capitals") << "```JSON\n" + valid + "\n```" << "en" << invalidResponse;
    QTest::newRow("prose before the object") << "Here are the notes: " + valid << "en" << invalidResponse;
    QTest::newRow("prose after the object") << valid + " Done." << "en" << invalidResponse;
    QTest::newRow("not JSON") << "I cannot help with that." << "en" << invalidResponse;
    // The top level must be an object; an array holding a valid payload still fails.
    QTest::newRow("array") << "[" + valid + "]" << "en" << invalidResponse;

    // Shape of the payload.
    QTest::newRow("extra key ignored") << payloadWith("mood", "cheerful") << "en" << QString();
    // title and notableMoments are required, while typeID may be missing or null and unknown keys
    // such as mood are ignored.
    QTest::newRow("title missing") << payloadWithout("title") << "en" << invalidResponse;
    QTest::newRow("notableMoments missing") << payloadWithout("notableMoments") << "en" << invalidResponse;
    QTest::newRow("typeID missing") << payloadWithout("typeID") << "en" << QString();
    QTest::newRow("typeID null") << payloadWith("typeID", QJsonValue::Null) << "en" << QString();
    // A present typeID must be a string; 3 fails the shape check rather than counting as no type.
    QTest::newRow("typeID a number") << payloadWith("typeID", 3) << "en" << invalidResponse;
    QTest::newRow("title a number") << payloadWith("title", 42) << "en" << invalidResponse;
    QTest::newRow("key point null") << payloadWith("keyPoints", QJsonArray{QJsonValue::Null}) << "en"
                                    << invalidResponse;
    QTest::newRow("decisions an object") << payloadWith("decisions", QJsonObject{}) << "en" << invalidResponse;
    // category accepts null or an exactly spelled raw value, so meeting and voiceMemo pass and
    // Meeting is rejected as unreadable.
    QTest::newRow("category meeting") << payloadWith("category", "meeting") << "en" << QString();
    QTest::newRow("category voiceMemo") << payloadWith("category", "voiceMemo") << "en" << QString();
    QTest::newRow("category null") << payloadWith("category", QJsonValue::Null) << "en" << QString();
    QTest::newRow("category unknown") << payloadWith("category", "Meeting") << "en" << invalidResponse;
    // In an action item only task is required; owner and due may be left out, but an owner of 7 is
    // rejected.
    QTest::newRow("action item without owner and due")
        << payloadWithActionItem({{"task", "Call Tom"}}) << "en" << QString();
    QTest::newRow("action item without task")
        << payloadWithActionItem({{"owner", "Tom"}}) << "en" << invalidResponse;
    QTest::newRow("owner a number") << payloadWithActionItem({{"task", "Call Tom"}, {"owner", 7}}) << "en"
                                    << invalidResponse;
    // A moment's timestamp may be a fractional number, null or absent; text such as 0:12 is
    // rejected.
    QTest::newRow("moment at 12.5 s") << payloadWithMoment(12.5, "Date settled") << "en" << QString();
    QTest::newRow("moment without time")
        << payloadWith("notableMoments", QJsonArray{QJsonObject{{"text", "Date settled"}}}) << "en" << QString();
    QTest::newRow("moment time as text") << payloadWithMoment("0:12", "Date settled") << "en" << invalidResponse;
    // The literal 1e999 is spliced into the serialized text so the decoder receives a number
    // beyond the range of a double; it is rejected like a malformed answer.
    QTest::newRow("moment time out of range")
        << QString(valid).replace(QStringLiteral("\"timestampSeconds\":null"), QStringLiteral("\"timestampSeconds\":1e999"))
        << "en" << invalidResponse;

    // Lengths in user-perceived characters, after trimming.
    QTest::newRow("title of 120") << payloadWith("title", QString(120, 'a')) << "en" << QString();
    // Lengths count user-perceived characters after trimming: 121 letters fail, and 120 letters
    // pass even with blanks around them.
    QTest::newRow("title of 121") << payloadWith("title", QString(121, 'a')) << "en" << rejected(title);
    QTest::newRow("title of 120 with blanks around")
        << payloadWith("title", "  " + QString(120, 'a') + "\n") << "en" << QString();
    // Each e followed by a combining acute accent takes two UTF-16 units, so this title is 240
    // units yet 120 characters, and it passes.
    QTest::newRow("title of 120 accented letters")
        << payloadWith("title", QString(120, 'e').replace(QStringLiteral("e"), QStringLiteral("e\u0301"))) << "en"
        << QString();
    // A title of only blanks trims to empty and gets the same missing-or-too-long reason.
    QTest::newRow("title of blanks") << payloadWith("title", " \n\t ") << "en" << rejected(title);
    QTest::newRow("overview of 399") << englishOverview(QString(399, 'b')) << "en" << QString();
    // The overview may hold at most 399 characters: 399 pass, while 400 and empty fail.
    QTest::newRow("overview of 400") << englishOverview(QString(400, 'b')) << "en" << rejected(overview);
    QTest::newRow("overview empty") << englishOverview(QString()) << "en" << rejected(overview);
    // The title has 121 characters while the overview is too long and also holds </s>; getting the
    // title reason shows the title is checked before overview length and control text.
    QJsonObject bothTooLong = test::validPayloadObject();
    bothTooLong.insert(QStringLiteral("title"), QString(121, 'a'));
    bothTooLong.insert(QStringLiteral("overview"), QString(400, 'b') + QStringLiteral("</s>"));
    QTest::newRow("title checked first") << json(bothTooLong) << "en" << rejected(title);

    // Control text of the model, ignoring case.
    QTest::newRow("end of sequence in a key point, capital S")
        << payloadWith("keyPoints", QJsonArray{"Launch moves</S>"}) << "en" << rejected(control);
    // Markers are found inside longer strings in titles, key points, decisions, open questions,
    // tasks and moment text; three backquotes count as control text too.
    QTest::newRow("special token in the title") << payloadWith("title", "Launch <|im_end|>") << "en"
                                                << rejected(control);
    QTest::newRow("metadata marker in a task")
        << payloadWithActionItem({{"task", "UNDISCLOSED_METADATA_PRESENT"}}) << "en" << rejected(control);
    QTest::newRow("thought marker in a moment") << payloadWithMoment(QJsonValue::Null, "**Thought** here") << "en"
                                                << rejected(control);
    QTest::newRow("backquotes in a decision") << payloadWith("decisions", QJsonArray{"Use ``` fences"}) << "en"
                                              << rejected(control);
    QTest::newRow("marker in an open question") << payloadWith("openQuestions", QJsonArray{"Why <|?"}) << "en"
                                                << rejected(control);
    // owner and due are left out of the control-text scan, so </s> and <| in them still decode.
    QTest::newRow("marker in an owner is not checked")
        << payloadWithActionItem({{"task", "Call Tom"}, {"owner", "Tom</s>"}, {"due", "<|friday"}}) << "en"
        << QString();

    // Language of the overview.
    QTest::newRow("English, seven letters") << englishOverview("Abcdefg.") << "en" << rejected(notEnglish);
    // Twelve letters pass the English check where seven fail; a Chinese-only overview and eight
    // letters beside eight kanji both fail it.
    QTest::newRow("English, two words of twelve letters") << englishOverview("Budget review") << "en" << QString();
    QTest::newRow("English, Chinese overview")
        << englishOverview(QStringLiteral("团队同意将发布推迟到三月份。")) << "en" << rejected(notEnglish);
    QTest::newRow("English, as many kanji as letters")
        << englishOverview(QStringLiteral("Abcdefgh 一二三四五六七八")) << "en" << rejected(notEnglish);
    // Japanese needs ten kana and kanji: nine fail and ten pass, and Chinese ideographs count
    // among them, so a Chinese sentence passes.
    QTest::newRow("Japanese, nine kana and kanji")
        << englishOverview(QStringLiteral("発売日を三月にした")) << "ja" << rejected(notJapanese);
    QTest::newRow("Japanese, ten kana and kanji")
        << englishOverview(QStringLiteral("発売日を三月に変えた")) << "ja" << QString();
    QTest::newRow("Japanese, Chinese ideographs")
        << englishOverview(QStringLiteral("团队同意将发布推迟到三月份")) << "ja" << QString();
    // French output is not checked here, so English text passes; an empty language skips the check
    // altogether.
    QTest::newRow("French, English overview") << englishOverview("Budget review") << "fr" << QString();
    QTest::newRow("no language, Chinese overview")
        << englishOverview(QStringLiteral("团队同意")) << QString() << QString();
}

void ReportPayloadTest::decodesOrRejects()
{
    QFETCH(QString, answer);
    QFETCH(QString, language);
    QFETCH(QString, error);

    // An empty column passes std::nullopt, so decodePayload skips the language check.
    const std::optional<NoteLanguage> outputLanguage =
        language.isEmpty() ? std::nullopt : NoteLanguage::fromRawValue(language);
    try {
        // A success fails the row when a message was expected; a throw is compared message for
        // message, so it fails the row when an empty message was expected.
        const SummaryPayload payload = SummaryService::decodePayload(answer, outputLanguage);
        QVERIFY2(error.isEmpty(), qPrintable("decoded, expected: " + error));
        QVERIFY(!payload.title.isEmpty());
    } catch (const SummaryServiceError &thrown) {
        QCOMPARE(thrown.userMessage(), error);
    }
}

void ReportPayloadTest::resolvesTheReportType_data()
{
    QTest::addColumn<QJsonValue>("typeID");
    QTest::addColumn<QJsonValue>("tagID");
    QTest::addColumn<bool>("emptyIdType"); // offer a custom type whose id is empty
    QTest::addColumn<QString>("expectedTag");
    QTest::addColumn<QString>("expectedCategory"); // empty: no category

    // Undefined marks a key to leave out entirely, as distinct from an explicit null.
    const QJsonValue absent(QJsonValue::Undefined);
    // Built-in types also set a category: memo maps to voiceMemo and meeting to meeting, while the
    // custom type leaves it empty.
    QTest::newRow("memo") << QJsonValue("memo") << absent << false << "Memo" << "voiceMemo";
    QTest::newRow("meeting") << QJsonValue("meeting") << absent << false << "Meeting" << "meeting";
    QTest::newRow("custom type") << QJsonValue("interview/1") << absent << false << QStringLiteral("取材メモ")
                                 << QString();
    // tagID is consulted only when typeID is absent or null.
    QTest::newRow("tagID when typeID is absent") << absent << QJsonValue("meeting") << false << "Meeting"
                                                 << "meeting";
    QTest::newRow("tagID when typeID is null") << QJsonValue(QJsonValue::Null) << QJsonValue("memo") << false
                                               << "Memo" << "voiceMemo";
    // A present typeID that names no rule fails even when tagID is valid, and the empty string
    // counts as present.
    QTest::newRow("unknown typeID, known tagID") << QJsonValue("lecture") << QJsonValue("meeting") << false
                                                 << QString() << QString();
    QTest::newRow("empty typeID does not fall back") << QJsonValue("") << QJsonValue("meeting") << false
                                                     << QString() << QString();
    // The empty string matches a rule whose id is empty, so it is treated as an id, not as no
    // selection.
    QTest::newRow("empty typeID names a type with an empty id")
        << QJsonValue("") << absent << true << "Untitled" << QString();
    // Ids are compared case-sensitively: Memo does not match the memo rule.
    QTest::newRow("ids compare exactly") << QJsonValue("Memo") << absent << false << QString() << QString();
    QTest::newRow("nothing selected") << absent << absent << false << QString() << QString();
}

void ReportPayloadTest::resolvesTheReportType()
{
    QFETCH(QJsonValue, typeID);
    QFETCH(QJsonValue, tagID);
    QFETCH(bool, emptyIdType);
    QFETCH(QString, expectedTag);
    QFETCH(QString, expectedCategory);

    // The rules are the two built-ins plus a custom interview type, with an optional last rule
    // whose id is empty.
    QList<NoteTagRule> rules = test::builtInNoteTypes();
    rules.append(NoteTagRule{QStringLiteral("interview/1"), QStringLiteral("取材メモ"), QStringLiteral("Interviews"),
                             QStringLiteral("Quote exactly.")});
    if (emptyIdType)
        rules.append(NoteTagRule{QString(), QStringLiteral("Untitled"), QStringLiteral("Any"), QStringLiteral("Any")});

    QJsonObject object = test::validPayloadObject();
    // typeID is removed first so the undefined rows really omit it.
    object.remove(QStringLiteral("typeID"));
    if (!typeID.isUndefined())
        object.insert(QStringLiteral("typeID"), typeID);
    if (!tagID.isUndefined())
        object.insert(QStringLiteral("tagID"), tagID);
    // Decoding happens outside the try, so a decode failure fails the test instead of passing as a
    // resolution error.
    const SummaryPayload payload = SummaryService::decodePayload(json(object), NoteLanguage::english);

    try {
        // Route, model, boundary and time are arbitrary here; only the chosen tag and category are
        // checked.
        const SummaryResult result = SummaryService::makeResult(payload, rules, QStringLiteral("Ollama"),
                                                                QStringLiteral("qwen3:8b"), ProcessingBoundary::local,
                                                                QDateTime::currentDateTimeUtc());
        QVERIFY2(!expectedTag.isEmpty(), "a type was resolved where none should be");
        QVERIFY(result.artifact.noteTag.has_value());
        QCOMPARE(result.artifact.noteTag->name, expectedTag);
        // A category must be present exactly when the row names one, and it must then match that
        // raw value.
        QCOMPARE(result.artifact.category.has_value(), !expectedCategory.isEmpty());
        if (result.artifact.category)
            QCOMPARE(result.artifact.category->rawValue(), expectedCategory);
    } catch (const SummaryServiceError &error) {
        // A throw is acceptable only for rows that expect no type, and its message must be the
        // type-selection rejection.
        QVERIFY2(expectedTag.isEmpty(), qPrintable(error.userMessage()));
        QCOMPARE(error.userMessage(), rejected(QStringLiteral("the response did not select a configured report type")));
    }
}

void ReportPayloadTest::buildsTheReportFromThePayload()
{
    QJsonObject object = test::validPayloadObject();
    // Blanks around the title, the overview and a key point show that makeResult keeps text as
    // decoded rather than trimming it.
    object.insert(QStringLiteral("title"), QStringLiteral("  Launch moved to March \n"));
    object.insert(QStringLiteral("overview"), QStringLiteral(" The team agreed to move the launch. "));
    // The category in the payload has no effect: the meeting type chosen by typeID sets the
    // category.
    object.insert(QStringLiteral("category"), QStringLiteral("general")); // ignored: the type decides
    object.insert(QStringLiteral("keyPoints"), QJsonArray{QStringLiteral(" one "), QStringLiteral("two")});
    object.insert(QStringLiteral("actionItems"),
                  QJsonArray{QJsonObject{{"task", "Draft"}, {"owner", "Priya"}, {"due", "Friday"}},
                             QJsonObject{{"task", "Check budget"}, {"owner", QJsonValue::Null}}});
    object.insert(QStringLiteral("notableMoments"),
                  QJsonArray{QJsonObject{{"timestampSeconds", 61.5}, {"text", "Date settled"}},
                             QJsonObject{{"timestampSeconds", QJsonValue::Null}, {"text", "Laughter"}}});
    const SummaryPayload payload = SummaryService::decodePayload(json(object), NoteLanguage::english);
    // A fixed time lets the artifact's generatedAt be compared exactly.
    const QDateTime generatedAt(QDate(2026, 12, 16), QTime(7, 0, 1), Qt::UTC);

    const SummaryResult result = SummaryService::makeResult(payload, test::builtInNoteTypes(), QStringLiteral("Codex CLI"),
                                                            QStringLiteral("gpt-6-luna"), ProcessingBoundary::external,
                                                            generatedAt);

    // The title keeps its surrounding blanks, though its length was measured after trimming.
    QCOMPARE(result.title, QStringLiteral("  Launch moved to March \n"));
    const SummaryArtifact &report = result.artifact;
    QCOMPARE(report.generatedAt, generatedAt);
    QCOMPARE(report.route, QStringLiteral("Codex CLI"));
    // The model name is stored as an optional, present here.
    QCOMPARE(report.model, std::optional<QString>(QStringLiteral("gpt-6-luna")));
    QCOMPARE(report.boundary, ProcessingBoundary::external);
    QCOMPARE(report.overview, QStringLiteral(" The team agreed to move the launch. "));
    QCOMPARE(report.keyPoints, (QList<QString>{QStringLiteral(" one "), QStringLiteral("two")}));
    QCOMPARE(report.decisions, QList<QString>{QStringLiteral("Move the launch")});
    QCOMPARE(report.openQuestions, QList<QString>{});
    QCOMPARE(report.category, std::optional<SummaryTemplate>(SummaryTemplate::meeting));
    // The assigned tag pairs the rule's id with its name; userTags is left unset.
    QCOMPARE(report.noteTag, std::optional<AssignedNoteTag>(AssignedNoteTag{"meeting", "Meeting"}));
    QVERIFY(!report.userTags.has_value());

    QCOMPARE(report.actionItems.size(), 2);
    QCOMPARE(report.actionItems[0].task, QStringLiteral("Draft"));
    QCOMPARE(report.actionItems[0].owner, std::optional<QString>(QStringLiteral("Priya")));
    QCOMPARE(report.actionItems[0].due, std::optional<QString>(QStringLiteral("Friday")));
    // An owner given as null and a due left out both become empty optionals.
    QVERIFY(!report.actionItems[1].owner.has_value());
    QVERIFY(!report.actionItems[1].due.has_value());
    QCOMPARE(report.notableMoments.size(), 2);
    // Fractional timestamps survive as doubles; a null one becomes an empty optional.
    QCOMPARE(report.notableMoments[0].timestamp, std::optional<double>(61.5));
    QVERIFY(!report.notableMoments[1].timestamp.has_value());
    QCOMPARE(report.notableMoments[1].text, QStringLiteral("Laughter"));

    // Every item gets an identity of its own.
    const QList<QUuid> ids{report.actionItems[0].id, report.actionItems[1].id, report.notableMoments[0].id,
                           report.notableMoments[1].id};
    // Pairwise check over the four ids: each must be non-null and differ from every later one.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QVERIFY(!ids[i].isNull());
        for (qsizetype j = i + 1; j < ids.size(); ++j)
            QVERIFY(ids[i] != ids[j]);
    }
}
