/*
 * Tests LMStudioService against a FakeHttpServer on a loopback port. Each test enqueues a scripted
 * response for a request path, calls the service through runTask, and then checks the returned
 * text or the error message. It may also inspect the request the server recorded. Covered are
 * endpoint normalization and its rejections, model listing and filtering, the exact JSON bodies of
 * the ask and structured calls, checks on returned answers, the mapping of HTTP and body failures
 * to user messages, failures raised before any request, an unreachable port and cancellation
 * mid-request. Every failure is compared through `failureOf`, which turns the thrown error into
 * text.
 */
#include "FakeHttpServer.h"
#include "TaskRunner.h"

#include "ai/AskPrompt.h"
#include "ai/LMStudioService.h"
#include "ai/LMStudioServiceError.h"
#include "support/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace corvel;
using namespace corvel::test;

namespace {

// Builds a one-choice chat completion body. An undefined finishReason leaves the finish_reason key
// out entirely, whereas a null one sends it as JSON null; the error tests use both.
QByteArray completion(const QJsonValue &content, const QJsonValue &finishReason = QStringLiteral("stop"))
{
    QJsonObject choice{{QStringLiteral("index"), 0},
                       {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                               {QStringLiteral("content"), content}}}};
    if (!finishReason.isUndefined())
        choice.insert(QStringLiteral("finish_reason"), finishReason);
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// The message of the LMStudioServiceError that `call` throws.
QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const LMStudioServiceError &error) {
        return error.userMessage();
    } catch (const CancellationError &) {
        return QStringLiteral("<cancelled>");
    }
    return QStringLiteral("<no error>");
}

// The single message used for every body the service cannot accept, from bad JSON to rejected
// answers.
const QString unreadable = QStringLiteral("LM Studio returned a response that Olvane could not read.");
const QString truncated = QStringLiteral("LM Studio stopped before finishing the answer. Retry or choose another model.");
const QString invalidEndpoint = QStringLiteral("Use a local LM Studio URL such as http://127.0.0.1:1234/v1.");

} // namespace

class TestLMStudioService : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_server;

    // Built from the fake server's actual port, so requests reach it.
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server.port()); }

    // Calls chatCompletion with a fixed model and prompt. Defaults give a minimal object schema,
    // no custom instructions and English.
    QString structured(const QString &schema = QStringLiteral(R"({"type":"object"})"),
                       std::optional<QString> instructions = std::nullopt, NoteLanguage language = NoteLanguage::english)
    {
        return runTask(LMStudioService::chatCompletion(endpoint(), QStringLiteral("qwen/qwen3-8b"), QStringLiteral("The prompt"),
                                                       schema, language, instructions));
    }

    // Calls askCompletion with no evidence, no history and a null custom instruction string.
    QString ask(const QString &model = QStringLiteral("qwen/qwen3-8b"))
    {
        return runTask(LMStudioService::askCompletion(endpoint(), model, QStringLiteral("Where?"), {}, {},
                                                      NoteLanguage::english, QString()));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.isListening()); }

    void normalizesTheEndpoint_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("base");
        // Surrounding blanks and the trailing slash are dropped.
        QTest::newRow("blanks and trailing slash") << QStringLiteral("  http://127.0.0.1:1234/v1/ \n")
                                                   << QStringLiteral("http://127.0.0.1:1234/v1");
        // A URL without a path, or with only "/", gets /v1. The host is lowercased, as with
        // LOCALHOST becoming localhost.
        QTest::newRow("no path") << QStringLiteral("http://localhost:1234") << QStringLiteral("http://localhost:1234/v1");
        QTest::newRow("root path") << QStringLiteral("https://LOCALHOST:1234/") << QStringLiteral("https://localhost:1234/v1");
        QTest::newRow("query and fragment dropped") << QStringLiteral("http://127.0.0.1:1234/v1?x=1#top")
                                                    << QStringLiteral("http://127.0.0.1:1234/v1");
        QTest::newRow("IPv6, no port") << QStringLiteral("http://[::1]/v1") << QStringLiteral("http://[::1]/v1");
        // Only a /v1 path (or none) is accepted; deeper or other paths are rejected.
        QTest::newRow("path /api") << QStringLiteral("http://127.0.0.1:1234/api") << QString();
        QTest::newRow("path /v1/chat") << QStringLiteral("http://127.0.0.1:1234/v1/chat") << QString();
        QTest::newRow("LAN host") << QStringLiteral("http://192.168.1.20:1234/v1") << QString();
        QTest::newRow("any address") << QStringLiteral("http://0.0.0.0:1234/v1") << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:1234/v1") << QString();
        // The scheme must be lowercase http or https. Unlike the host, it is not lowercased but
        // rejected.
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTP://127.0.0.1:1234/v1") << QString();
        QTest::newRow("empty") << QStringLiteral("  ") << QString();
        QTest::newRow("not a URL") << QStringLiteral("127.0.0.1:1234") << QString();
    }

    // An empty expected base marks a row that must fail with the invalid endpoint message.
    void normalizesTheEndpoint()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, base);
        if (base.isEmpty())
            QCOMPARE(failureOf([&] { LMStudioService::normalizedBaseURL(endpoint); }), invalidEndpoint);
        else
            QCOMPARE(LMStudioService::normalizedBaseURL(endpoint).toString(), base);
    }

    void listsLanguageModelsSorted()
    {
        // Only entries whose type is exactly "llm" are kept, so "LLM" and the embedding entry drop
        // out. Extra fields are ignored.
        m_server.enqueue("/api/v1/models", ScriptedResponse::json(R"({"models":[
            {"type":"llm","key":"b-model"},{"type":"embedding","key":"nomic-embed"},{"type":"llm","key":"Big"},
            {"type":"LLM","key":"shouting"},{"type":"llm","key":"a-model","extra":1},{"type":"llm","key":"a-model"}]})"));
        // The trailing slash on the endpoint is tolerated, and models are fetched from
        // /api/v1/models, not from under /v1.
        const QStringList models = runTask(LMStudioService::listModels(endpoint() + QStringLiteral("/")));
        // The sort is by code unit, so "Big" precedes lowercase names. The duplicate "a-model" is
        // kept.
        QCOMPARE(models, (QStringList{"Big", "a-model", "a-model", "b-model"}));
        const RecordedRequest &seen = m_server.requests().last();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.target, QByteArray("/api/v1/models"));
        QVERIFY(!seen.hasHeader("Content-Type"));

        // One llm entry lacking a key makes the whole list unreadable rather than being skipped.
        m_server.enqueue("/api/v1/models", ScriptedResponse::json(R"({"models":[{"type":"llm","key":"a"},{"type":"llm"}]})"));
        QCOMPARE(failureOf([&] { runTask(LMStudioService::listModels(endpoint())); }), unreadable);
        // An empty model list is a valid empty result, not an error.
        m_server.enqueue("/api/v1/models", ScriptedResponse::json(R"({"models":[]})"));
        QCOMPARE(runTask(LMStudioService::listModels(endpoint())), QStringList());
    }

    void askRequestBody()
    {
        // The content is padded with newlines and blanks, and the answer must come back trimmed.
        m_server.enqueue("/v1/chat/completions", ScriptedResponse::json(completion(QStringLiteral("\n  At the hall [1].  \n"))));
        EvidenceResult item;
        item.id = QStringLiteral("seg-1");
        item.recordingTitle = QStringLiteral("Call");
        item.recordedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 15), Qt::UTC);
        item.excerpt = QStringLiteral("At the river hall.");
        const QList<EvidenceResult> evidence{item};
        const QList<AskExchange> history{{QStringLiteral("Before?"), QStringLiteral("Earlier.")}};

        // The model name has surrounding blanks, which are sent unchanged in the body.
        const QString answer = runTask(LMStudioService::askCompletion(endpoint(), QStringLiteral(" model "), QStringLiteral("Where?"),
                                                                      evidence, history, NoteLanguage::german,
                                                                      QStringLiteral("Be brief.")));
        QCOMPARE(answer, QStringLiteral("At the hall [1]."));

        const RecordedRequest &seen = m_server.requests().last();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.target, QByteArray("/v1/chat/completions"));
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        // No authorization header is sent to the local server.
        QVERIFY(!seen.hasHeader("Authorization"));
        // The system message is AskPrompt::instructions and the user message AskPrompt::make with
        // the same arguments, so this test stays in step with the prompt tests. QJsonObject
        // comparison ignores key order.
        const QJsonObject expected{
            {QStringLiteral("model"), QStringLiteral(" model ")},
            {QStringLiteral("messages"),
             QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                    {QStringLiteral("content"), AskPrompt::instructions(QStringLiteral("Be brief."))}},
                        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                    {QStringLiteral("content"),
                                     AskPrompt::make(QStringLiteral("Where?"), evidence, NoteLanguage::german, history)}}}},
            {QStringLiteral("temperature"), 0.1},
            {QStringLiteral("max_tokens"), 1024},
            {QStringLiteral("stream"), false},
        };
        QCOMPARE(seen.json().object(), expected);
    }

    void askAnswerChecks_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("accepted");
        // The limit is 5,000 characters after trimming: surrounding blanks do not count against
        // it, and 5,001 fails.
        QTest::newRow("5,000 characters") << QString(5000, QLatin1Char('x')) << true;
        QTest::newRow("5,000 after trimming") << QStringLiteral("  ") + QString(5000, QLatin1Char('x')) + QStringLiteral("\n")
                                              << true;
        QTest::newRow("5,001 characters") << QString(5001, QLatin1Char('x')) << false;
        // Model control tokens, an end-of-sequence tag, the metadata marker and an unclosed
        // citation bracket all reject the answer with the unreadable message.
        QTest::newRow("control token") << QStringLiteral("Yes<|im_end|>") << false;
        QTest::newRow("end of sequence") << QStringLiteral("Yes</s>") << false;
        QTest::newRow("metadata marker") << QStringLiteral("undisclosed_metadata_present") << false;
        QTest::newRow("citation cut off") << QStringLiteral("It was [1] and [2") << false;
        QTest::newRow("citations closed") << QStringLiteral("It was [1] and [2]") << true;
    }

    void askAnswerChecks()
    {
        QFETCH(QString, content);
        QFETCH(bool, accepted);
        m_server.enqueue("/v1/chat/completions", ScriptedResponse::json(completion(content)));
        if (accepted)
            QCOMPARE(ask(), content.trimmed());
        else
            QCOMPARE(failureOf([&] { ask(); }), unreadable);
    }

    void structuredRequestBody_data()
    {
        QTest::addColumn<std::optional<QString>>("instructions");
        // Stored as an int and cast back with NoteLanguage::Case when fetched.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("system");
        QTest::newRow("default, English")
            << std::optional<QString>() << int(NoteLanguage::english)
            << QStringLiteral("Create evidence-grounded working notes. Return only JSON matching the supplied schema. Write every "
                              "natural-language JSON value in English. Preserve personal and product names in the script used "
                              "by the transcript.");
        QTest::newRow("default, Japanese")
            << std::optional<QString>() << int(NoteLanguage::japanese)
            << QStringLiteral("Create evidence-grounded working notes. Return only JSON matching the supplied schema. Write every "
                              "natural-language JSON value in Japanese. Keep names in the script used by the transcript; never "
                              "translate them into English.");
        // Custom instructions replace the whole default system text, including its language
        // sentence.
        QTest::newRow("instructions replace it all")
            << std::optional<QString>(QStringLiteral("Edit the report.")) << int(NoteLanguage::japanese)
            << QStringLiteral("Edit the report.");
    }

    void structuredRequestBody()
    {
        QFETCH(std::optional<QString>, instructions);
        QFETCH(int, language);
        QFETCH(QString, system);
        m_server.enqueue("/v1/chat/completions", ScriptedResponse::json(completion(QStringLiteral(" {\"title\":\"T\"}\n"))));
        // The schema string must be parsed and embedded as a JSON object under response_format.
        const QString answer = structured(QStringLiteral(R"({"type":"object","properties":{"title":{"type":"string"}}})"),
                                          instructions, NoteLanguage::Case(language));
        // Handed back exactly as sent: the caller decodes it.
        QCOMPARE(answer, QStringLiteral(" {\"title\":\"T\"}\n"));

        // Strict json_schema output with temperature 0.2 and 2,048 tokens, against 0.1 and 1,024
        // for ask.
        const QJsonObject expected{
            {QStringLiteral("model"), QStringLiteral("qwen/qwen3-8b")},
            {QStringLiteral("messages"),
             QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                    {QStringLiteral("content"), QStringLiteral("The prompt")}}}},
            {QStringLiteral("response_format"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                         {QStringLiteral("json_schema"),
                          QJsonObject{{QStringLiteral("name"), QStringLiteral("corvel_summary")},
                                      {QStringLiteral("strict"), true},
                                      {QStringLiteral("schema"),
                                       QJsonDocument::fromJson(R"({"type":"object","properties":{"title":{"type":"string"}}})")
                                           .object()}}}}},
            {QStringLiteral("temperature"), 0.2},
            {QStringLiteral("max_tokens"), 2048},
            {QStringLiteral("stream"), false},
        };
        QCOMPARE(m_server.requests().last().json().object(), expected);
    }

    void errorsMapToTheirMessages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // A JSON error body's own message is shown as is. Without one, the HTTP reason phrase is
        // shown lowercased after a prefix, as with 500 and 302.
        QTest::newRow("server's own message, no prefix")
            << QByteArray("{\"error\":{\"message\":\"Model x not found. Load it first.\"}}") << 404
            << QStringLiteral("Model x not found. Load it first.");
        QTest::newRow("HTML error page") << QByteArray("<html>oops</html>") << 500
                                         << QStringLiteral("LM Studio: internal server error");
        QTest::newRow("refused redirect") << QByteArray() << 302 << QStringLiteral("LM Studio: found");
        // All of these are status 200, yet the body is unusable.
        QTest::newRow("not JSON") << QByteArray("hello") << 200 << unreadable;
        QTest::newRow("no choices") << QByteArray(R"({"choices":[]})") << 200 << unreadable;
        QTest::newRow("null content") << completion(QJsonValue::Null) << 200 << unreadable;
        // finish_reason "length" with content means the answer was cut short. Blank content is
        // reported as unreadable first, even when also cut short.
        QTest::newRow("cut off") << completion(QStringLiteral("{\"title\":"), QStringLiteral("length")) << 200 << truncated;
        QTest::newRow("blank and cut off") << completion(QStringLiteral("  "), QStringLiteral("length")) << 200 << unreadable;
        QTest::newRow("other finish reason") << completion(QStringLiteral("{}"), QStringLiteral("content_filter")) << 200
                                             << unreadable;
        // A null or absent finish reason is accepted, and the content "{}" is returned.
        QTest::newRow("null finish reason") << completion(QStringLiteral("{}"), QJsonValue::Null) << 200 << QString();
        QTest::newRow("no finish reason") << completion(QStringLiteral("{}"), QJsonValue::Undefined) << 200 << QString();
    }

    void errorsMapToTheirMessages()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        ScriptedResponse response = ScriptedResponse::json(body, status);
        // The redirect points back at this same server, so the failure comes from the redirect
        // being refused, not from an unreachable target.
        if (status == 302)
            response.headers.append(qMakePair(QByteArray("Location"), endpoint().toUtf8() + "/elsewhere"));
        m_server.enqueue("/v1/chat/completions", response);
        // An empty expected message marks a row that must succeed and return "{}".
        if (message.isEmpty())
            QCOMPARE(structured(), QStringLiteral("{}"));
        else
            QCOMPARE(failureOf([&] { structured(); }), message);
    }

    void failuresBeforeSending()
    {
        const qsizetype before = m_server.requests().size();
        // A schema that is not JSON fails before any request is made.
        QCOMPARE(failureOf([&] { structured(QStringLiteral("{not json")); }), unreadable);
        // A blank model is reported before the endpoint is even looked at.
        QCOMPARE(failureOf([&] {
                     // The blank model is checked first, so the ftp endpoint, which would be
                     // rejected, never produces its own message.
                     runTask(LMStudioService::askCompletion(QStringLiteral("ftp://x"), QStringLiteral(" \n"), QString(), {}, {},
                                                            NoteLanguage::english, QString()));
                 }),
                 QStringLiteral("Choose a loaded LM Studio model in AI & Models before creating notes or asking."));
        // An unchanged request count proves neither call reached the server.
        QCOMPARE(m_server.requests().size(), before);
    }

    void unreachableServerAndCancellation()
    {
        // closedPort gives a port with no listener, so the connection is refused.
        const QString closed = QStringLiteral("http://127.0.0.1:%1/v1").arg(FakeHttpServer::closedPort());
        QCOMPARE(failureOf([&] { runTask(LMStudioService::listModels(closed)); }),
                 QStringLiteral("Start the Local Server in LM Studio, then check again."));

        // The stalled response never answers, so the request can only end through cancellation.
        m_server.enqueue("/v1/chat/completions", ScriptedResponse::stalled());
        CancellationSource source;
        // The single-shot connection cancels as soon as the request arrives, so cancellation
        // happens while the request is in flight and yields CancellationError.
        QObject::connect(&m_server, &FakeHttpServer::requestReceived, &m_server, [&source] { source.cancel(); },
                         Qt::SingleShotConnection);
        QCOMPARE(failureOf([&] {
                     runTask(LMStudioService::askCompletion(endpoint(), QStringLiteral("m"), QString(), {}, {},
                                                            NoteLanguage::english, QString(), source.token()));
                 }),
                 QStringLiteral("<cancelled>"));
    }
};

QTEST_GUILESS_MAIN(TestLMStudioService)
#include "tst_lmstudioservice.moc"
