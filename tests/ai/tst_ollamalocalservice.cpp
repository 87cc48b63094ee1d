/*
 * Tests OllamaLocalService against FakeHttpServer, scripting /api/tags for the model list and
 * /api/generate for answers. Each test checks the returned text or the user message of the
 * SummaryServiceError that is thrown. Generation checks the model name first, then the downloaded
 * model list, and only then posts one JSON body, so tests count recorded requests to prove which
 * calls were made and in what order. The tests keep three kinds of failure apart: a
 * SummaryServiceError carrying a user message, a ResponseDecodingError for malformed JSON, and a
 * LocalAIHTTPError passed through unchanged when the server cannot be reached.
 */
#include "FakeHttpServer.h"
#include "TaskRunner.h"

#include "ai/LocalAIHTTPError.h"
#include "ai/OllamaLocalService.h"
#include "ai/ResponseDecodingError.h"
#include "ai/SummaryServiceError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace corvel;
using namespace corvel::test;

namespace {

// Model list fixture with two cloud-suffixed entries, one entry of size 0 and two real downloads;
// of these, only qwen3:8b and llama3.2:3b count as local downloaded models.
const QByteArray tags = R"({"models":[
    {"name":"qwen3:8b","size":5200000000},
    {"name":"gpt-oss:120b-cloud","size":384},
    {"name":"deepseek-v3.1:671B:CLOUD","size":384},
    {"name":"llama3.2:3b","size":2000000000},
    {"name":"empty:latest","size":0}
]})";

// Returns the user message of a thrown SummaryServiceError. When nothing is thrown it returns a
// marker text, so a comparison with a real message fails. Other exception types propagate and fail
// the test.
QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const SummaryServiceError &error) {
        return error.userMessage();
    }
    return QStringLiteral("<no SummaryServiceError>");
}

} // namespace

class TestOllamaLocalService : public QObject
{
    Q_OBJECT

private:
    // Sends a fixed prompt to the scripted server, with an optional schema and an optional output
    // limit.
    static QString generate(FakeHttpServer &server, const QString &model, std::optional<QString> schema = std::nullopt,
                            std::optional<int> limit = std::nullopt)
    {
        return runTask(OllamaLocalService::generate(model, QStringLiteral("Prompt text"), schema, limit, {}, server.url()));
    }

private Q_SLOTS:
    void listsOnlyDownloadedLocalModelsInServerOrder()
    {
        FakeHttpServer server;
        server.respond("/api/tags", ScriptedResponse::json(tags));
        const QStringList models = runTask(OllamaLocalService::availableLocalModels({}, server.url()));
        // Cloud-suffixed entries and the size-0 entry are dropped; the rest keep the order the
        // server listed them in.
        QCOMPARE(models, (QStringList{"qwen3:8b", "llama3.2:3b"}));
        const RecordedRequest &seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("GET"));
        // The list is fetched with a bodiless GET, so no Content-Type is sent either.
        QVERIFY(!seen.hasHeader("Content-Type"));
        QVERIFY(seen.body.isEmpty());
    }

    void modelListFailures()
    {
        FakeHttpServer server;
        // Each enqueue supplies the next reply for /api/tags, so the two calls below get different
        // answers.
        server.enqueue("/api/tags", ScriptedResponse::json(tags, 500));
        // A 500 on the model list yields the message asking to start the server.
        QCOMPARE(messageOf([&] { runTask(OllamaLocalService::availableLocalModels({}, server.url())); }),
                 QStringLiteral("Start the local Ollama server, then check again."));

        // An entry without a size cannot be decoded, so this fails as ResponseDecodingError rather
        // than with a user message.
        server.enqueue("/api/tags", ScriptedResponse::json(R"({"models":[{"name":"a:1"}]})"));
        QVERIFY_THROWS_EXCEPTION(ResponseDecodingError, runTask(OllamaLocalService::availableLocalModels({}, server.url())));

        // A loopback port with nothing listening.
        const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(FakeHttpServer::closedPort()));
        // Not running: the transport's own error, not a message of this client.
        QVERIFY_THROWS_EXCEPTION(LocalAIHTTPError, runTask(OllamaLocalService::availableLocalModels({}, closed)));
        // The model name passes, so generate goes on to fetch the model list; that connect fails
        // and the transport error passes through.
        QVERIFY_THROWS_EXCEPTION(LocalAIHTTPError,
                                 runTask(OllamaLocalService::generate(QStringLiteral("qwen3:8b"), QString(), {}, {}, {}, closed)));
    }

    void localModelNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("local");
        QTest::newRow("plain") << QStringLiteral("qwen3:8b") << true;
        // A :cloud suffix marks a model that is not local.
        QTest::newRow("colon cloud") << QStringLiteral("gpt-oss:20b:cloud") << false;
        // A -cloud suffix also counts, matched after trimming surrounding whitespace and ignoring
        // case.
        QTest::newRow("dash cloud, capitals, blanks") << QStringLiteral(" Kimi-K2-CLOUD \n") << false;
        // cloud at the start is not a suffix, so the name stays local.
        QTest::newRow("cloud inside") << QStringLiteral("cloudy:7b") << true;
        // A name that is blank after trimming is not local.
        QTest::newRow("blank") << QStringLiteral(" \n") << false;
    }

    void localModelNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, local);
        QCOMPARE(OllamaLocalService::isLocalModelName(name), local);
    }

    void generationRequestBody_data()
    {
        QTest::addColumn<std::optional<QString>>("schema");
        QTest::addColumn<std::optional<int>>("limit");
        QTest::addColumn<QByteArray>("expected");
        // Both rows send stream and think as false and temperature 0; num_predict and format
        // appear only when a limit or schema is given.
        QTest::newRow("plain") << std::optional<QString>() << std::optional<int>()
                               << QByteArray(R"({"model":"qwen3:8b","prompt":"Prompt text","stream":false,"think":false,
                                                 "options":{"temperature":0}})");
        // The schema string is embedded under format as a JSON object, not as a quoted string.
        QTest::newRow("schema and limit")
            << std::optional<QString>(QStringLiteral(R"({"type":"object","required":["title"]})")) << std::optional<int>(2048)
            << QByteArray(R"({"model":"qwen3:8b","prompt":"Prompt text","stream":false,"think":false,
                              "options":{"temperature":0,"num_predict":2048},
                              "format":{"type":"object","required":["title"]}})");
    }

    void generationRequestBody()
    {
        QFETCH(std::optional<QString>, schema);
        QFETCH(std::optional<int>, limit);
        QFETCH(QByteArray, expected);

        FakeHttpServer server;
        server.respond("/api/tags", ScriptedResponse::json(tags));
        // The answer's surrounding blanks are kept in the returned text.
        server.respond("/api/generate", ScriptedResponse::json(R"({"response":"  answer\n","done":true,"done_reason":"stop"})"));
        QCOMPARE(generate(server, QStringLiteral("qwen3:8b"), schema, limit), QStringLiteral("  answer\n"));

        // Two requests: the model check through /api/tags, then the generation.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0).path, QByteArray("/api/tags"));
        const RecordedRequest &sent = server.requests().at(1);
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/api/generate"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        // Compared as parsed JSON, so key order and spacing in expected do not matter.
        QCOMPARE(sent.json(), QJsonDocument::fromJson(expected));
        // Sampling is fixed at the integer 0.
        QVERIFY(sent.body.contains(R"("temperature":0)"));
        // A value such as 0.0 would still compare equal as parsed JSON, so the raw bytes are
        // checked as well.
        QVERIFY(!sent.body.contains(R"("temperature":0.)"));
    }

    void modelChecksComeBeforeTheGeneration()
    {
        FakeHttpServer server;
        server.respond("/api/tags", ScriptedResponse::json(tags));
        // A cloud model is refused on its name alone.
        QCOMPARE(messageOf([&] { generate(server, QStringLiteral("gpt-oss:120b-cloud")); }),
                 QStringLiteral("Choose a downloaded local Ollama model."));
        QCOMPARE(messageOf([&] { generate(server, QStringLiteral("  ")); }),
                 QStringLiteral("Choose a downloaded local Ollama model."));
        // Neither the cloud name nor the blank name caused any request, so the name check runs
        // before the model list is fetched.
        QCOMPARE(server.requests().size(), 0);

        // The list is matched case-sensitively: Qwen3:8b is not qwen3:8b.
        QCOMPARE(messageOf([&] { generate(server, QStringLiteral("Qwen3:8b")); }),
                 QStringLiteral("Download the selected local Ollama model first."));
        // A listed entry of size 0 counts as not downloaded.
        QCOMPARE(messageOf([&] { generate(server, QStringLiteral("empty:latest")); }),
                 QStringLiteral("Download the selected local Ollama model first."));
        // Only model-list requests were made; nothing was posted to /api/generate.
        for (const RecordedRequest &request : server.requests())
            QCOMPARE(request.path, QByteArray("/api/tags"));

        // A schema that is not JSON fails before the generation is sent.
        QVERIFY_THROWS_EXCEPTION(ResponseDecodingError, generate(server, QStringLiteral("qwen3:8b"), QStringLiteral("{oops")));
        for (const RecordedRequest &request : server.requests())
            QCOMPARE(request.path, QByteArray("/api/tags"));
    }

    void generationAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");

        // The generic unreadable-reply message, expected by every row that must be refused as
        // malformed.
        const QString invalid = SummaryServiceError::invalidResponse().userMessage();
        const QString limit = QStringLiteral(
            "Ollama reached its output limit before finishing. Try a shorter request or a model with a larger output limit.");
        // Expected texts that start with = are the returned answer; others are the user message of
        // the thrown error.
        QTest::newRow("no reason") << QByteArray(R"({"response":"ok","done":true})") << 200 << QStringLiteral("=ok");
        // A null done_reason and a null error count as absent.
        QTest::newRow("null reason and error") << QByteArray(R"({"response":"ok","done":true,"done_reason":null,"error":null})")
                                               << 200 << QStringLiteral("=ok");
        // A 404 gives the could-not-process message even though the body is valid.
        QTest::newRow("status") << QByteArray(R"({"response":"ok","done":true})") << 404
                                << QStringLiteral("Ollama could not process the request. Check its local server and model.");
        QTest::newRow("not json") << QByteArray("<html>") << 200 << invalid;
        // done must be present and true for the answer to count.
        QTest::newRow("no done") << QByteArray(R"({"response":"ok"})") << 200 << invalid;
        QTest::newRow("not done") << QByteArray(R"({"response":"ok","done":false})") << 200 << invalid;
        // A non-null error field fails the reply even when done is true.
        QTest::newRow("error") << QByteArray(R"({"response":"ok","done":true,"error":"boom"})") << 200 << invalid;
        // load is not accepted as a finishing reason.
        QTest::newRow("other reason") << QByteArray(R"({"response":"ok","done":true,"done_reason":"load"})") << 200 << invalid;
        // A whitespace-only answer is refused even with a normal stop.
        QTest::newRow("blank") << QByteArray(R"({"response":" \n","done":true,"done_reason":"stop"})") << 200 << invalid;
        // length is reported before the blank check, so an empty cut-off answer gets the limit
        // message, not the unreadable one.
        QTest::newRow("blank cut off") << QByteArray(R"({"response":"","done":true,"done_reason":"length"})") << 200 << limit;
        QTest::newRow("cut off") << QByteArray(R"({"response":"half","done":true,"done_reason":"length"})") << 200 << limit;
    }

    void generationAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, expected);

        FakeHttpServer server;
        server.respond("/api/tags", ScriptedResponse::json(tags));
        server.respond("/api/generate", ScriptedResponse::json(body, status));
        // The leading = picks which way the outcome is checked; mid(1) strips it off.
        if (expected.startsWith(QLatin1Char('=')))
            QCOMPARE(generate(server, QStringLiteral("llama3.2:3b")), expected.mid(1));
        else
            QCOMPARE(messageOf([&] { generate(server, QStringLiteral("llama3.2:3b")); }), expected);
    }
};

// Runs the tests under a QCoreApplication so the event loop serves the fake server.
QTEST_GUILESS_MAIN(TestOllamaLocalService)
#include "tst_ollamalocalservice.moc"
