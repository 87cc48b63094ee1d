/*
 * Drives SummaryService::summarize end to end against fakes: one fake HTTP server stands in for
 * every network route, a fake clock fixes generatedAt, and a fake Codex tool covers the
 * command-line route. Each test scripts the server's answers, runs the summary task to completion
 * through runTask, and then checks both the returned SummaryResult and the requests the server
 * recorded. Prompts and schemas are compared against what the service's own prompt and
 * summarySchema functions produce, not against literals. The last test carries a report through
 * ArchiveWriter and reads back the JSON and Markdown files it writes.
 */
#include "SummarizeTest.h"

#include "FakeClock.h"
#include "FakeCodex.h"
#include "FakeHttpServer.h"
#include "NotesFixtures.h"
#include "TaskRunner.h"

#include "ai/OpenRouterKeyStore.h"
#include "archive/ArchiveJson.h"
#include "archive/ArchiveWriter.h"
#include "archive/MarkdownRenderer.h"
#include "archive/SerialWorkQueue.h"
#include "ai/SummaryService.h"
#include "ai/SummaryServiceError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

using namespace corvel;
using corvel::test::FakeHttpServer;
using corvel::test::ScriptedResponse;

// Registers ScriptedResponse as a metatype so data tables can hold it in a column and QFETCH can
// read it back.
Q_DECLARE_METATYPE(corvel::test::ScriptedResponse)

namespace {

// The request paths the fake server routes by. The LM Studio endpoint is the server URL plus /v1,
// so its chat call lands on this path, while OpenRouter's base is the server root.
const QByteArray lmStudioPath = QByteArrayLiteral("/v1/chat/completions");
// Any test that runs the Ollama route also scripts an answer here, using ollamaModels, alongside
// the generate answer.
const QByteArray ollamaTagsPath = QByteArrayLiteral("/api/tags");
const QByteArray ollamaGeneratePath = QByteArrayLiteral("/api/generate");
const QByteArray openRouterPath = QByteArrayLiteral("/api/v1/chat/completions");

// One transcript text feeds both the transcript handed to summarize and the prompt that
// expectedPrompt rebuilds, so those two always agree.
const QString transcriptText = QStringLiteral(
    "We agreed to move the launch to March 3. Priya will draft the announcement by Friday.");

// Single-line JSON bytes, the form the scripted replies and message contents use.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The fixture payload serialized as text, which is what a model would put in its message content.
QString validAnswer()
{
    return QString::fromUtf8(compact(test::validPayloadObject()));
}

// insert replaces an existing key, so this overrides exactly one field of the valid payload. For
// example, answerWith("typeID", "memo") keeps everything else but selects the memo type.
QString answerWith(const QString &key, const QJsonValue &value)
{
    QJsonObject object = test::validPayloadObject();
    object.insert(key, value);
    return QString::fromUtf8(compact(object));
}

// Wraps model text in a chat-completions reply with finish_reason "stop". LM Studio and OpenRouter
// both read choices[0].message.content, so the tests use it for both routes.
ScriptedResponse chatAnswer(const QString &content)
{
    return ScriptedResponse::json(compact(QJsonObject{
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("message"), QJsonObject{{QStringLiteral("content"), content}}},
                                {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}}}));
}

// A tags listing with one model whose name matches the default model that Fakes::summarize passes.
ScriptedResponse ollamaModels()
{
    return ScriptedResponse::json(compact(QJsonObject{
        {QStringLiteral("models"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("qwen3:8b")}, {QStringLiteral("size"), 5200}}}}}));
}

// A generate reply with done set to true and a stop reason, carrying the model text in "response".
ScriptedResponse ollamaAnswer(const QString &response)
{
    return ScriptedResponse::json(compact(QJsonObject{{QStringLiteral("response"), response},
                                                      {QStringLiteral("done"), true},
                                                      {QStringLiteral("done_reason"), QStringLiteral("stop")}}));
}

// The routes' providers all point at one fake server; the Codex tool is looked for nowhere.
struct Fakes
{
    // Records every request and connection, and serves queued answers before the standing ones set
    // with respond.
    FakeHttpServer server;
    // A fixed time, so each test can compare artifact.generatedAt with clock.now().
    test::FakeClock clock{QDateTime(QDate(2026, 12, 16), QTime(7, 30, 0), Qt::UTC)};
    QNetworkAccessManager session;

    // Built fresh on each call and holding pointers to session and clock, so the Fakes object must
    // outlive any task that uses these providers.
    SummaryProviders providers()
    {
        SummaryProviders providers;
        providers.openRouterSession = &session;
        providers.openRouterBaseUrl = server.url(QString());
        providers.ollamaServer = server.url(QString());
        providers.codexTool = CodexTool(QStringList{});
        providers.clock = &clock;
        return providers;
    }

    // Every LM Studio call in these tests is built from this endpoint plus the chat-completions
    // path, which gives lmStudioPath.
    QString lmStudioEndpoint() const { return server.url(QStringLiteral("/v1")).toString(); }

    // The same model string fills every model argument, so whichever route is chosen sees it.
    // runTask waits for the task, and a failure comes back as an exception that the tests catch.
    std::optional<SummaryResult> summarize(AnalysisRoute route, const QString &model = QStringLiteral("qwen3:8b"),
                                           NoteLanguage language = NoteLanguage::english)
    {
        return test::runTask(SummaryService::summarize(test::transcriptWithText(transcriptText), route, model,
                                                       lmStudioEndpoint(), model, model, model, language, QString(),
                                                       QString(), test::builtInNoteTypes(), providers()));
    }

    // Keeps only requests whose path matches exactly, in the order the server received them.
    QList<test::RecordedRequest> requestsFor(const QByteArray &path) const
    {
        QList<test::RecordedRequest> matching;
        for (const auto &request : server.requests()) {
            if (request.path == path)
                matching.append(request);
        }
        return matching;
    }
};

// The value at a path of object keys, or undefined.
QJsonValue at(QJsonValue value, std::initializer_list<const char *> keys)
{
    // A missing or non-object step turns into an empty object, so every later lookup stays
    // undefined instead of failing.
    for (const char *key : keys)
        value = value.toObject().value(QLatin1String(key));
    return value;
}

// A model cache with two entries. The Codex test that passes a blank model expects the first slug
// as the model in use.
const QByteArray codexModelCache =
    R"({"models":[{"slug":"gpt-6-luna","display_name":"Luna"},{"slug":"gpt-6-sol","display_name":"Sol"}]})";

// Uses the service's own prompt builder with the same transcript, blank extras and built-in types
// that Fakes::summarize passes, so tests can compare sent prompts exactly.
QString expectedPrompt(NoteLanguage language = NoteLanguage::english)
{
    return SummaryService::prompt(test::transcriptWithText(transcriptText), language, QString(), QString(),
                                  test::builtInNoteTypes());
}

// Rethrows the stored exception to get its text: Error gives its userMessage and any other
// std::exception gives what(). The Error handler is tried first.
QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error &thrown) {
        return thrown.userMessage();
    } catch (const std::exception &thrown) {
        return QString::fromUtf8(thrown.what());
    }
}

// The user message and the schema an LM Studio request carried.
QString lmStudioPrompt(const test::RecordedRequest &request)
{
    // Index 1 of messages is the user message. Index 0 holds the system text that
    // localRoutesReturnTheReport checks.
    return at(request.json().object(), {"messages"}).toArray().at(1).toObject().value(QStringLiteral("content")).toString();
}

QJsonObject lmStudioSchema(const test::RecordedRequest &request)
{
    // Chat routes nest the JSON schema under response_format.json_schema.schema.
    return at(request.json().object(), {"response_format", "json_schema", "schema"}).toObject();
}

} // namespace

// A valid answer is scripted but must go unused. A connection count of zero shows that not even a
// socket was opened.
void SummarizeTest::transcriptOnlySendsNothing()
{
    Fakes fakes;
    fakes.server.respond(lmStudioPath, chatAnswer(validAnswer()));

    QVERIFY(!fakes.summarize(AnalysisRoute::transcriptOnly).has_value());
    QVERIFY(fakes.server.requests().isEmpty());
    QCOMPARE(fakes.server.connectionCount(), 0);
}

void SummarizeTest::localRoutesReturnTheReport_data()
{
    // routeName and language are raw enum values. Their fromRawValue results are dereferenced, so
    // every row must hold a valid value.
    QTest::addColumn<QString>("routeName");
    QTest::addColumn<QString>("routeTitle");
    QTest::addColumn<QByteArray>("path");
    // Whether the schema's overview property carries a maxLength. Only LM Studio rows expect one.
    QTest::addColumn<bool>("limitsOverview");
    QTest::addColumn<QString>("language");
    // LM Studio's own system text, which the report route keeps by passing no instructions.
    QTest::addColumn<QString>("systemText");

    // English and Japanese LM Studio rows expect different system texts, so the output language
    // shapes the system message as well as the prompt.
    QTest::newRow("LM Studio, English")
        << "lmStudio" << "LM Studio" << lmStudioPath << true << "en"
        << "Create evidence-grounded working notes. Return only JSON matching the supplied schema. Write every "
           "natural-language JSON value in English. Preserve personal and product names in the script used by the "
           "transcript.";
    QTest::newRow("LM Studio, Japanese")
        << "lmStudio" << "LM Studio" << lmStudioPath << true << "ja"
        << "Create evidence-grounded working notes. Return only JSON matching the supplied schema. Write every "
           "natural-language JSON value in Japanese. Keep names in the script used by the transcript; never "
           "translate them into English.";
    // Ollama has no system message to check, so its systemText is left empty.
    QTest::newRow("Ollama, Japanese") << "ollama" << "Ollama" << ollamaGeneratePath << false << "ja" << QString();
}

void SummarizeTest::localRoutesReturnTheReport()
{
    QFETCH(QString, routeName);
    const AnalysisRoute route = *AnalysisRoute::fromRawValue(routeName);
    QFETCH(QString, routeTitle);
    QFETCH(QByteArray, path);
    QFETCH(bool, limitsOverview);
    QFETCH(QString, language);
    const NoteLanguage outputLanguage = *NoteLanguage::fromRawValue(language);
    QFETCH(QString, systemText);

    Fakes fakes;
    // All three endpoints answer with typeID "memo", so whichever route runs must map it to the
    // voiceMemo category and the Memo tag.
    fakes.server.respond(lmStudioPath, chatAnswer(answerWith(QStringLiteral("typeID"), QStringLiteral("memo"))));
    fakes.server.respond(ollamaTagsPath, ollamaModels());
    fakes.server.respond(ollamaGeneratePath, ollamaAnswer(answerWith(QStringLiteral("typeID"), QStringLiteral("memo"))));

    const std::optional<SummaryResult> result = fakes.summarize(route, QStringLiteral("qwen3:8b"), outputLanguage);

    QVERIFY(result.has_value());
    // The title comes from the fixture payload, not from the transcript.
    QCOMPARE(result->title, QStringLiteral("Launch moved to March"));
    QCOMPARE(result->artifact.route, routeTitle);
    QCOMPARE(result->artifact.model, std::optional<QString>(QStringLiteral("qwen3:8b")));
    QCOMPARE(result->artifact.boundary, ProcessingBoundary::local);
    QCOMPARE(result->artifact.generatedAt, fakes.clock.now());
    QCOMPARE(result->artifact.category, std::optional<SummaryTemplate>(SummaryTemplate::voiceMemo));
    QCOMPARE(result->artifact.noteTag->name, QStringLiteral("Memo"));

    // Exactly one request reaches the route's own path. Ollama's tags call is excluded by the path
    // filter.
    const auto sent = fakes.requestsFor(path);
    QCOMPARE(sent.size(), 1);
    const QJsonObject body = sent.first().json().object();
    // LM Studio carries the schema under response_format, while Ollama puts it directly under
    // "format" and the prompt under "prompt".
    const QJsonObject schema = route == AnalysisRoute::lmStudio ? lmStudioSchema(sent.first())
                                                                : body.value(QStringLiteral("format")).toObject();
    const QString prompt = route == AnalysisRoute::lmStudio ? lmStudioPrompt(sent.first())
                                                            : body.value(QStringLiteral("prompt")).toString();
    QCOMPARE(prompt, expectedPrompt(outputLanguage));
    // The type enum lists the built-in note type ids in order, meeting then memo.
    QCOMPARE(at(schema, {"properties", "typeID", "enum"}).toArray(), (QJsonArray{"meeting", "memo"}));
    QCOMPARE(at(schema, {"properties", "overview"}).toObject().contains(QStringLiteral("maxLength")), limitsOverview);
    if (route == AnalysisRoute::lmStudio) {
        QCOMPARE(at(body, {"messages"}).toArray().at(0).toObject().value(QStringLiteral("content")).toString(),
                 systemText);
    } else {
        // The report may run as long as the model needs.
        QVERIFY(!at(body, {"options"}).toObject().contains(QStringLiteral("num_predict")));
    }
}

void SummarizeTest::lmStudioRetriesOnceWithTheRejectionNote()
{
    Fakes fakes;
    // An overview of 500 characters makes the first answer rejected. The second queued answer is
    // valid and becomes the report.
    fakes.server.enqueue(lmStudioPath, chatAnswer(answerWith(QStringLiteral("overview"), QString(500, 'x'))));
    fakes.server.enqueue(lmStudioPath, chatAnswer(validAnswer()));

    const std::optional<SummaryResult> result = fakes.summarize(AnalysisRoute::lmStudio);

    QVERIFY(result.has_value());
    // The accepted overview is the fixture's, showing that the report comes from the second
    // answer.
    QCOMPARE(result->artifact.overview, test::validPayloadObject().value(QStringLiteral("overview")).toString());
    const auto sent = fakes.requestsFor(lmStudioPath);
    QCOMPARE(sent.size(), 2);
    // The text appended to the unchanged prompt on the retry, starting with a newline.
    const QString note = QStringLiteral(
        "\nYour previous output was rejected. Return fresh JSON only: no analysis, model tokens,\n"
        "metadata, or repeated text. Keep overview under 160 Japanese characters or 40 English words.");
    // The first request carries the plain prompt. Only the retry adds the note.
    QCOMPARE(lmStudioPrompt(sent[0]), expectedPrompt());
    QCOMPARE(lmStudioPrompt(sent[1]), expectedPrompt() + note);
    // The retry's schema keeps a maxLength on overview along with the appended note.
    QCOMPARE(at(lmStudioSchema(sent[1]), {"properties", "overview", "maxLength"}).toInt(), 399);
}

void SummarizeTest::lmStudioReportsTheSecondFailure_data()
{
    // The first answer always fails, so each row decides how the second of the two requests ends.
    QTest::addColumn<ScriptedResponse>("secondResponse");
    QTest::addColumn<QString>("message");

    // The second answer is well-formed but selects a type that is not configured, so the rejection
    // message is reported.
    QTest::newRow("second answer rejected")
        << chatAnswer(answerWith(QStringLiteral("typeID"), QStringLiteral("lecture")))
        << "AI notes were rejected: the response did not select a configured report type. The transcript is safe; "
           "retry or choose another model.";
    // A 500 reply's error.message reaches the caller as it is.
    QTest::newRow("second request fails")
        << ScriptedResponse::json(R"({"error":{"message":"Model unloaded."}})", 500) << "Model unloaded.";
}

void SummarizeTest::lmStudioReportsTheSecondFailure()
{
    QFETCH(ScriptedResponse, secondResponse);
    QFETCH(QString, message);

    Fakes fakes;
    // Unparseable content uses up the first attempt and triggers the single retry.
    fakes.server.enqueue(lmStudioPath, chatAnswer(QStringLiteral("not JSON at all")));
    fakes.server.enqueue(lmStudioPath, secondResponse);
    fakes.server.respond(lmStudioPath, chatAnswer(validAnswer())); // a third request would succeed

    // Catching everything into an exception_ptr lets messageOf handle both Error and
    // std::exception, and lets QVERIFY2 report a missing exception instead of crashing.
    std::exception_ptr error;
    try {
        fakes.summarize(AnalysisRoute::lmStudio);
    } catch (...) {
        error = std::current_exception();
    }
    QVERIFY2(error, "a third request turned two failures into a report");
    QCOMPARE(messageOf(error), message);
    // Two requests, not three: the standing valid answer is never reached.
    QCOMPARE(fakes.requestsFor(lmStudioPath).size(), 2);
}

// Each row expects its failure to surface after one request, with no second attempt.
void SummarizeTest::providerFailuresPassThroughUnretried_data()
{
    QTest::addColumn<QString>("routeName");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("language");

    QTest::newRow("LM Studio server error")
        << "lmStudio" << lmStudioPath
        << ScriptedResponse::json(R"({"error":{"message":"No models loaded. Load a model first."}})", 400)
        << "No models loaded. Load a model first." << "en";
    // finish_reason "length" counts as cut off, and even LM Studio does not retry it.
    QTest::newRow("LM Studio cut off")
        << "lmStudio" << lmStudioPath
        << ScriptedResponse::json(R"({"choices":[{"message":{"content":"{\"title\""},"finish_reason":"length"}]})")
        << "LM Studio stopped before finishing the answer. Retry or choose another model." << "en";
    QTest::newRow("Ollama generation error")
        << "ollama" << ollamaGeneratePath << ScriptedResponse::text("boom", 500)
        << "Ollama could not process the request. Check its local server and model." << "en";
    // Only LM Studio gets a second try at an unreadable answer.
    QTest::newRow("Ollama unreadable answer")
        << "ollama" << ollamaGeneratePath << ollamaAnswer(QStringLiteral("Sure! Here are"))
        << "The AI route returned notes that Olvane could not read." << "en";
    // The answer is checked against the output language the caller asked for.
    QTest::newRow("Ollama overview not in the output language")
        << "ollama" << ollamaGeneratePath
        << ollamaAnswer(answerWith(QStringLiteral("overview"), QStringLiteral("The launch moves to March.")))
        << "AI notes were rejected: the overview is not in Japanese. The transcript is safe; retry or choose another "
           "model."
        << "ja";
}

void SummarizeTest::providerFailuresPassThroughUnretried()
{
    QFETCH(QString, routeName);
    const AnalysisRoute route = *AnalysisRoute::fromRawValue(routeName);
    QFETCH(QByteArray, path);
    QFETCH(ScriptedResponse, response);
    QFETCH(QString, message);
    QFETCH(QString, language);

    Fakes fakes;
    fakes.server.respond(ollamaTagsPath, ollamaModels());
    // The failing answer is queued ahead of a standing valid one. A retry would turn it into a
    // report, leaving error empty and making the request count 2.
    fakes.server.enqueue(path, response);
    fakes.server.respond(path, route == AnalysisRoute::lmStudio ? chatAnswer(validAnswer()) : ollamaAnswer(validAnswer()));

    std::exception_ptr error;
    try {
        fakes.summarize(route, QStringLiteral("qwen3:8b"), *NoteLanguage::fromRawValue(language));
    } catch (...) {
        error = std::current_exception();
    }
    QVERIFY2(error, "the failure was retried into a report");
    QCOMPARE(messageOf(error), message);
    QCOMPARE(fakes.requestsFor(path).size(), 1);
}

// With an empty list of note types, even the fixture's valid payload cannot name a configured type
// and is rejected.
void SummarizeTest::noConfiguredTypesRejectEveryAnswer()
{
    Fakes fakes;
    fakes.server.respond(ollamaTagsPath, ollamaModels());
    fakes.server.respond(ollamaGeneratePath, ollamaAnswer(validAnswer()));

    try {
        // The Ollama route is used with every other endpoint and model argument blank, and {} for
        // the note types.
        test::runTask(SummaryService::summarize(test::transcriptWithText(transcriptText), AnalysisRoute::ollama,
                                                QStringLiteral("qwen3:8b"), QString(), QString(), QString(), QString(),
                                                NoteLanguage::english, QString(), QString(), {}, fakes.providers()));
        QFAIL("an answer was accepted with no note type to choose");
    } catch (const SummaryServiceError &error) {
        QCOMPARE(error.userMessage(),
                 QStringLiteral("AI notes were rejected: the response did not select a configured report type. "
                                "The transcript is safe; retry or choose another model."));
    }
    const auto sent = fakes.requestsFor(ollamaGeneratePath);
    QCOMPARE(sent.size(), 1);
    // The schema's type enum is empty and the prompt lists the configured types as [], showing
    // that the empty list is sent as it is.
    QCOMPARE(at(sent[0].json().object(), {"format", "properties", "typeID", "enum"}).toArray(), QJsonArray());
    QVERIFY(at(sent[0].json().object(), {"prompt"}).toString().contains(QStringLiteral("Configured types:\n[]\n")));
}

void SummarizeTest::openRouterSendsTheKeyAndReturnsAnExternalReport()
{
    // The key store persists beyond this Fakes object, so each OpenRouter test sets or removes the
    // key explicitly before it runs.
    test::runTask(OpenRouterKeyStore::save(QStringLiteral("sk-or-test-key")));
    Fakes fakes;
    fakes.server.respond(openRouterPath, chatAnswer(validAnswer()));

    // The model is passed with surrounding spaces. The artifact below records it unchanged.
    const std::optional<SummaryResult> result = fakes.summarize(AnalysisRoute::openRouter, QStringLiteral(" vendor/model "));

    QVERIFY(result.has_value());
    QCOMPARE(result->artifact.route, QStringLiteral("OpenRouter"));
    QCOMPARE(result->artifact.model, std::optional<QString>(QStringLiteral(" vendor/model ")));
    QCOMPARE(result->artifact.boundary, ProcessingBoundary::external);
    // The fixture's own typeID leads to the meeting tag here.
    QCOMPARE(result->artifact.noteTag->id, QStringLiteral("meeting"));

    const auto sent = fakes.requestsFor(openRouterPath);
    QCOMPARE(sent.size(), 1);
    // The stored key is sent as a bearer token.
    QCOMPARE(sent[0].header("Authorization"), QByteArrayLiteral("Bearer sk-or-test-key"));
    const QJsonArray messages = at(sent[0].json().object(), {"messages"}).toArray();
    // OpenRouter's system text is shorter than LM Studio's and carries no language instruction.
    QCOMPARE(messages[0].toObject().value(QStringLiteral("content")).toString(),
             QStringLiteral("Create evidence-grounded working notes. Return only JSON matching the schema."));
    QCOMPARE(messages[1].toObject().value(QStringLiteral("content")).toString(), expectedPrompt());
    const QJsonObject schema = lmStudioSchema(sent[0]); // OpenRouter wraps the schema the same way
    // Unlike LM Studio, the OpenRouter schema puts no length limit on overview.
    QVERIFY(!at(schema, {"properties", "overview"}).toObject().contains(QStringLiteral("maxLength")));
}

void SummarizeTest::openRouterFailures_data()
{
    QTest::addColumn<bool>("keyStored");
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<QString>("message");
    // How many requests reached the server. With no key the call is refused before anything is
    // sent.
    QTest::addColumn<int>("requests");

    QTest::newRow("no key") << false << chatAnswer(validAnswer()) << "Save your OpenRouter key in Settings first." << 0;
    // HTTP 402 maps to the credits message whatever the body says.
    QTest::newRow("credits") << true << ScriptedResponse::json("{}", 402)
                             << "OpenRouter credits are insufficient. Check your OpenRouter account." << 1;
    // A title of the wrong JSON type counts as unreadable, and OpenRouter does not retry it.
    QTest::newRow("unreadable notes") << true << chatAnswer(QStringLiteral("{\"title\": 3}"))
                                      << "The AI route returned notes that Olvane could not read." << 1;
}

void SummarizeTest::openRouterFailures()
{
    QFETCH(bool, keyStored);
    QFETCH(ScriptedResponse, response);
    QFETCH(QString, message);
    QFETCH(int, requests);

    if (keyStored)
        test::runTask(OpenRouterKeyStore::save(QStringLiteral("sk-or-test-key")));
    else
        test::runTask(OpenRouterKeyStore::remove());
    Fakes fakes;
    fakes.server.respond(openRouterPath, response);

    std::exception_ptr error;
    try {
        fakes.summarize(AnalysisRoute::openRouter, QStringLiteral("vendor/model"));
    } catch (...) {
        error = std::current_exception();
    }
    QVERIFY(error);
    QCOMPARE(messageOf(error), message);
    QCOMPARE(fakes.requestsFor(openRouterPath).size(), requests);
}

void SummarizeTest::codexReturnsAnExternalReportUnderItsDefaultModel()
{
    FakeCodex codex;
    QVERIFY(codex.isValid());
    // The model cache must be written before summarize runs, because the blank-model case takes
    // its default from it.
    codex.writeModelCache(codexModelCache);
    // The fake's exec prints a last message padded with newlines, which the service accepts as a
    // valid report.
    codex.setScenario({{QStringLiteral("exec"),
                        QJsonObject{{QStringLiteral("last_message"), "\n" + validAnswer() + "\n"}}}});
    Fakes fakes;
    SummaryProviders providers = fakes.providers();
    providers.codexTool = codex.tool();

    // Only the Codex model argument is set, and it is whitespace, so it counts as blank and the
    // cache default is used.
    const std::optional<SummaryResult> result = test::runTask(SummaryService::summarize(
        test::transcriptWithText(transcriptText), AnalysisRoute::codex, QString(), QString(), QString(),
        QStringLiteral(" \n"), QString(), NoteLanguage::english, QString(), QString(), test::builtInNoteTypes(),
        providers));

    QVERIFY(result.has_value());
    QCOMPARE(result->artifact.route, QStringLiteral("Codex CLI"));
    QCOMPARE(result->artifact.model, std::optional<QString>(QStringLiteral("gpt-6-luna")));
    QCOMPARE(result->artifact.boundary, ProcessingBoundary::external);
    QCOMPARE(result->artifact.generatedAt, fakes.clock.now());

    const QJsonObject exec = codex.records(QStringLiteral("exec")).value(0);
    // The prompt reaches the tool on stdin, and the schema matches summarySchema for the built-in
    // types with std::nullopt.
    QCOMPARE(exec.value(QStringLiteral("stdin")).toString(), expectedPrompt());
    QCOMPARE(exec.value(QStringLiteral("schema")).toString(),
             SummaryService::summarySchema(test::builtInNoteTypes(), std::nullopt));
    const QStringList arguments = codex.invocations().last();
    // The chosen model goes at the end of the command line as a --model pair.
    QCOMPARE(arguments.mid(arguments.size() - 2), (QStringList{QStringLiteral("--model"), QStringLiteral("gpt-6-luna")}));
    // The Codex route sends no HTTP requests.
    QVERIFY(fakes.server.requests().isEmpty());
}

void SummarizeTest::codexFailureSurfacesItsMessage()
{
    FakeCodex codex;
    QVERIFY(codex.isValid());
    codex.writeModelCache(codexModelCache);
    // The tool exits with status 1 after printing a turn.failed event whose error message reports
    // a usage limit.
    codex.setScenario({{QStringLiteral("exec"),
                        FakeCodex::exitWith(1, QStringLiteral("{\"type\":\"turn.failed\",\"error\":{\"message\":"
                                                              "\"Usage limit reached\"}}\n"))}});
    Fakes fakes;
    SummaryProviders providers = fakes.providers();
    providers.codexTool = codex.tool();

    try {
        test::runTask(SummaryService::summarize(test::transcriptWithText(transcriptText), AnalysisRoute::codex,
                                                QString(), QString(), QString(), QStringLiteral("gpt-6-sol"), QString(),
                                                NoteLanguage::english, QString(), QString(), test::builtInNoteTypes(),
                                                providers));
        QFAIL("a failed Codex run produced a report");
    } catch (const SummaryServiceError &error) {
        // That raw error text is replaced by a fixed usage-limit message rather than shown as it
        // is.
        QCOMPARE(error.userMessage(), QStringLiteral("The ChatGPT/Codex usage limit was reached. Retry after it "
                                                     "resets. The transcript is safe."));
    }
}

void SummarizeTest::cancelledCallSendsNothing_data()
{
    QTest::addColumn<QString>("routeName");

    QTest::newRow("LM Studio") << "lmStudio";
    QTest::newRow("Ollama") << "ollama";
    QTest::newRow("OpenRouter") << "openRouter";
}

void SummarizeTest::cancelledCallSendsNothing()
{
    QFETCH(QString, routeName);

    // A key is saved so that the OpenRouter row cannot fail on a missing key before cancellation
    // is checked.
    test::runTask(OpenRouterKeyStore::save(QStringLiteral("sk-or-test-key")));
    Fakes fakes;
    fakes.server.respond(lmStudioPath, chatAnswer(validAnswer()));
    fakes.server.respond(ollamaTagsPath, ollamaModels());
    fakes.server.respond(ollamaGeneratePath, ollamaAnswer(validAnswer()));
    fakes.server.respond(openRouterPath, chatAnswer(validAnswer()));
    CancellationSource cancellation;
    // Cancelled before summarize is even called. Every route must throw CancellationError without
    // sending a request.
    cancellation.cancel();

    QVERIFY_THROWS_EXCEPTION(
        CancellationError,
        test::runTask(SummaryService::summarize(test::transcriptWithText(transcriptText),
                                                *AnalysisRoute::fromRawValue(routeName), QStringLiteral("qwen3:8b"),
                                                fakes.lmStudioEndpoint(), QStringLiteral("qwen3:8b"), QString(),
                                                QStringLiteral("vendor/model"), NoteLanguage::english, QString(),
                                                QString(), test::builtInNoteTypes(), fakes.providers(),
                                                cancellation.token())));
    QVERIFY(fakes.server.requests().isEmpty());
}

void SummarizeTest::reportReachesTheArchiveThroughTheWriter()
{
    QTemporaryDir archive;
    QVERIFY(archive.isValid());
    const ArchivePaths paths{archive.path()};

    RecordingRecord recording;
    recording.id = QUuid::createUuid();
    recording.title = QStringLiteral("Recording 12");
    recording.recordedAt = QDateTime(QDate(2026, 12, 15), QTime(16, 5, 0), Qt::UTC);
    recording.importedAt = QDateTime(QDate(2026, 12, 15), QTime(16, 20, 0), Qt::UTC);
    recording.duration = 94;
    recording.sourceFileName = QStringLiteral("Recording 12.m4a");
    recording.deviceName = QStringLiteral("VOICE-REC");
    // A 64-character hex string, the length of a SHA-256 digest.
    recording.fingerprintSHA256 = QString(64, QLatin1Char('a'));
    recording.audioFileName = QStringLiteral("original.m4a");
    recording.stage = ProcessingStage::summarizing;
    recording.transcript = test::transcriptWithText(transcriptText);

    Fakes fakes;
    // As in the retry test, the over-long first overview forces a second request, so the saved
    // artifact comes from the second answer.
    fakes.server.enqueue(lmStudioPath, chatAnswer(answerWith(QStringLiteral("overview"), QString(450, 'x'))));
    fakes.server.enqueue(lmStudioPath, chatAnswer(validAnswer()));
    const std::optional<SummaryResult> result = fakes.summarize(AnalysisRoute::lmStudio);
    QVERIFY(result.has_value());

    // What the processing pipeline does with a report: title, report and stage, then one save.
    recording.title = result->title;
    recording.summary = result->artifact;
    recording.stage = ProcessingStage::completed;
    // The writer runs its saves on this serial queue. save takes the changed recording, the full
    // list of recordings and the archive paths.
    SerialWorkQueue queue(QStringLiteral("notes-test-writer"));
    ArchiveWriter writer(queue);
    test::runTask(writer.save(recording, {recording}, paths));

    // Each recording's folder is its UUID in upper case without braces, under Recordings.
    const QString folder = paths.root + QStringLiteral("/Recordings/") + recording.id.toString(QUuid::WithoutBraces).toUpper();
    QFile summaryJson(folder + QStringLiteral("/summary.json"));
    QVERIFY2(summaryJson.open(QIODevice::ReadOnly), qPrintable(summaryJson.fileName()));
    const SummaryArtifact saved = ArchiveJson::decode<SummaryArtifact>(summaryJson.readAll());
    // Decoding summary.json gives back exactly the artifact that summarize returned.
    QCOMPARE(saved, result->artifact);
    QCOMPARE(saved.route, QStringLiteral("LM Studio"));
    QCOMPARE(saved.noteTag->name, QStringLiteral("Meeting"));

    QFile summaryMarkdown(folder + QStringLiteral("/summary.md"));
    QVERIFY(summaryMarkdown.open(QIODevice::ReadOnly));
    const QString markdown = QString::fromUtf8(summaryMarkdown.readAll());
    // summary.md holds exactly what MarkdownRenderer produces for the recording and its report.
    QCOMPARE(markdown, MarkdownRenderer::summary(recording, result->artifact));
    QVERIFY(markdown.contains(QStringLiteral("Launch moved to March")));
    QVERIFY(markdown.contains(QStringLiteral("Draft the announcement")));
}
