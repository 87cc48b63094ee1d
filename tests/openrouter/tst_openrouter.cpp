/*
 * Tests OpenRouterService and OpenRouterError. makeRequest, parseResponse and parseModels are
 * called directly on fixed inputs. send and listModels run through runTask against a fake HTTP
 * server or a closed port, which covers status mapping, cancellation and transport failures. The
 * error tests check the user-facing text for each HTTP status and fixed case. All slots share one
 * QNetworkAccessManager.
 */
#include "FakeHttpServer.h"
#include "TaskRunner.h"

#include "ai/OpenRouterError.h"
#include "ai/OpenRouterService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>

using namespace corvel;
using test::FakeHttpServer;
using test::ScriptedResponse;

// Lets the optional schema serve as a data column in the request tests.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Comparing parsed objects ignores key order and whitespace. Bytes that are not JSON, or not an
// object, give an empty object.
QJsonObject parseObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

class TestOpenRouter : public QObject
{
    Q_OBJECT

private slots:
    void errorMessages_data();
    void errorMessages();
    void fixedMessages();
    void requestBody_data();
    void requestBody();
    void requestRefusedBeforeSending_data();
    void requestRefusedBeforeSending();
    void responseAnswers_data();
    void responseAnswers();
    void catalogueIsFilteredAndSorted();
    void malformedCatalogueFailsWithDecoderError();
    void sendPostsTheRequest();
    void refusedAnswers_data();
    void refusedAnswers();
    void transportFailurePassesOn();
    void cancelAbortsTheRequest();
    void listModelsFetchesWithoutKey();

private:
    // One network manager shared by every service built in the slots.
    QNetworkAccessManager m_session;
};

void TestOpenRouter::errorMessages_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("401") << 401 << "OpenRouter rejected the key. Check or replace it in Settings.";
    QTest::newRow("402") << 402 << "OpenRouter credits are insufficient. Check your OpenRouter account.";
    QTest::newRow("429") << 429 << "OpenRouter rate limit reached. Try again later.";
    // A status with no specific text of its own gets the generic text with the code written into
    // it.
    QTest::newRow("500") << 500
                         << "OpenRouter request failed (HTTP 500). Check the model and privacy-compatible providers.";
}

void TestOpenRouter::errorMessages()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    const OpenRouterError error = OpenRouterError::requestFailed(status);
    QCOMPARE(error.userMessage(), message);
    // code() returns the HTTP status the error was built from.
    QCOMPARE(error.code(), status);
}

void TestOpenRouter::fixedMessages()
{
    // The keyring message does not show the number it was built with.
    QCOMPARE(OpenRouterError::keychain(5).userMessage(),
             QStringLiteral("The OpenRouter key could not be stored in this computer's keyring."));
    QCOMPARE(OpenRouterError::missingKey().userMessage(), QStringLiteral("Save your OpenRouter key in Settings first."));
    QCOMPARE(OpenRouterError::missingModel().userMessage(), QStringLiteral("Choose an OpenRouter model in Settings first."));
}

void TestOpenRouter::requestBody_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<std::optional<QString>>("schema");
    QTest::addColumn<QByteArray>("expected");

    // The model is trimmed of its trailing newline, while the system and user texts are sent
    // exactly as given. Without a schema, max_tokens is 1500 and provider holds only the zdr and
    // data_collection settings.
    QTest::newRow("plain, model trimmed")
        << "openai/gpt-x\n" << std::optional<QString>()
        << QByteArray(R"({"model":"openai/gpt-x","messages":[{"role":"system","content":"  Be brief.\n"},)"
                      R"({"role":"user","content":"Über \"quotes\"\n\n"}],"stream":false,"max_tokens":1500,)"
                      R"("provider":{"zdr":true,"data_collection":"deny"}})");
    // A schema raises max_tokens to 3000, adds a strict json_schema response_format whose schema
    // is parsed JSON rather than a string, and adds require_parameters to provider.
    QTest::newRow("with schema")
        << " m " << std::optional<QString>(QStringLiteral(R"({"type":"object","required":["title"]})"))
        << QByteArray(R"({"model":"m","messages":[{"role":"system","content":"  Be brief.\n"},)"
                      R"({"role":"user","content":"Über \"quotes\"\n\n"}],"stream":false,"max_tokens":3000,)"
                      R"("response_format":{"type":"json_schema","json_schema":{"name":"corvel_summary","strict":true,)"
                      R"("schema":{"type":"object","required":["title"]}}},)"
                      R"("provider":{"zdr":true,"data_collection":"deny","require_parameters":true}})");
}

void TestOpenRouter::requestBody()
{
    QFETCH(QString, model);
    QFETCH(std::optional<QString>, schema);
    QFETCH(QByteArray, expected);

    // The base URL has a path, and the endpoint is appended after it rather than replacing it.
    OpenRouterService service(m_session, QUrl(QStringLiteral("http://127.0.0.1:9/base/")));
    const OpenRouterRequest request = service.makeRequest(model, QStringLiteral(" sk-or-1 "),
                                                          QStringLiteral("  Be brief.\n"),
                                                          QStringLiteral("Über \"quotes\"\n\n"), schema);

    QCOMPARE(parseObject(request.body), parseObject(expected));
    // The body is compact JSON. Newlines inside the texts are escaped, so no raw newline byte
    // appears.
    QVERIFY(!request.body.contains('\n'));
    QCOMPARE(request.request.url(), QUrl(QStringLiteral("http://127.0.0.1:9/base/api/v1/chat/completions")));
    // The key is not trimmed. The header keeps both its spaces, giving two after "Bearer".
    QCOMPARE(request.request.rawHeader("Authorization"), QByteArray("Bearer  sk-or-1 "));
    QCOMPARE(request.request.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
    // A 300-second transfer timeout, given in milliseconds.
    QCOMPARE(request.request.transferTimeout(), 300'000);
}

void TestOpenRouter::requestRefusedBeforeSending_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<QString>>("schema");
    QTest::addColumn<int>("kind");
    using Kind = OpenRouterError::Kind;
    // When both are blank the model is reported first, which shows that the model is checked
    // before the key.
    QTest::newRow("blank model beats blank key") << "   " << "" << std::optional<QString>() << int(Kind::MissingModel);
    QTest::newRow("blank key") << "m" << " \n " << std::optional<QString>() << int(Kind::MissingKey);
    // A schema that is not valid JSON is refused before sending, with the InvalidResponse kind.
    QTest::newRow("schema not JSON") << "m" << "k" << std::optional<QString>(QStringLiteral("{\"type\":")) << int(Kind::InvalidResponse);
}

void TestOpenRouter::requestRefusedBeforeSending()
{
    QFETCH(QString, model);
    QFETCH(QString, key);
    QFETCH(std::optional<QString>, schema);
    QFETCH(int, kind);
    // Built without a base URL, since makeRequest must throw before any URL is used.
    OpenRouterService service(m_session);
    try {
        service.makeRequest(model, key, QStringLiteral("i"), QStringLiteral("u"), schema);
        // Reached only if makeRequest returns instead of throwing.
        QFAIL("expected an OpenRouterError");
    } catch (const OpenRouterError &error) {
        QCOMPARE(int(error.kind()), kind);
    }
}

void TestOpenRouter::responseAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("kind");
    using Kind = OpenRouterError::Kind;
    // A kind of -1 marks rows where parsing must succeed.
    const int none = -1;
    // The answer is the first choice's content, trimmed. A missing finish_reason is accepted, and
    // later choices are ignored even when malformed.
    QTest::newRow("stop, trimmed") << QByteArray(R"({"choices":[{"message":{"content":"\n  Hello.\n"},"finish_reason":"stop"}]})")
                                   << "Hello." << none;
    QTest::newRow("no finish reason") << QByteArray(R"({"id":"x","choices":[{"message":{"content":"A"}}]})") << "A" << none;
    QTest::newRow("only first choice counts")
        << QByteArray(R"({"choices":[{"message":{"content":"A"},"finish_reason":"stop"},{"message":{}}]})") << "A" << none;
    // "length" means incomplete even when content is present.
    QTest::newRow("length with content") << QByteArray(R"({"choices":[{"message":{"content":"A"},"finish_reason":"length"}]})")
                                         << "" << int(Kind::IncompleteResponse);
    // An empty choices array, blank or null content, an error object, a missing message and
    // non-JSON text all count as invalid.
    QTest::newRow("empty choices") << QByteArray(R"({"choices":[]})") << "" << int(Kind::InvalidResponse);
    QTest::newRow("blank content") << QByteArray(R"({"choices":[{"message":{"content":" \n\t"}}]})") << "" << int(Kind::InvalidResponse);
    QTest::newRow("null content") << QByteArray(R"({"choices":[{"message":{"content":null}}]})") << "" << int(Kind::InvalidResponse);
    QTest::newRow("error object") << QByteArray(R"({"error":{"message":"no","code":400}})") << "" << int(Kind::InvalidResponse);
    QTest::newRow("message missing") << QByteArray(R"({"choices":[{"finish_reason":"stop"}]})") << "" << int(Kind::InvalidResponse);
    QTest::newRow("not JSON") << QByteArray("<html>") << "" << int(Kind::InvalidResponse);
}

void TestOpenRouter::responseAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, answer);
    QFETCH(int, kind);
    try {
        const QString parsed = OpenRouterService::parseResponse(body);
        // A successful parse is correct only on rows with kind -1. On an error row this comparison
        // fails the test.
        QCOMPARE(kind, -1);
        QCOMPARE(parsed, answer);
    } catch (const OpenRouterError &error) {
        QCOMPARE(int(error.kind()), kind);
    }
}

void TestOpenRouter::catalogueIsFilteredAndSorted()
{
    // Entries are kept only when output_modalities contains "text" exactly, so "Text" is dropped.
    // An entry with an empty id is dropped too. Of the two "dup" entries only the first, "alpha",
    // remains.
    const QByteArray body = R"({"data":[
        {"id":"v/model-10","name":"Model 10","architecture":{"output_modalities":["text"]}},
        {"id":"img/only","name":"Painter","architecture":{"output_modalities":["image"]}},
        {"id":"v/model-2","name":"Model 2","architecture":{"output_modalities":["image","text"]},"extra":1},
        {"id":"","name":"Nameless","architecture":{"output_modalities":["text"]}},
        {"id":"dup","name":"alpha","architecture":{"output_modalities":["text"]}},
        {"id":"dup","name":"Aardvark","architecture":{"output_modalities":["text"]}},
        {"id":"same-1","name":"Twin","architecture":{"output_modalities":["text"]}},
        {"id":"upper","name":"TEXT ONLY","architecture":{"output_modalities":["Text"]}},
        {"id":"same-2","name":"Twin","architecture":{"output_modalities":["text"]}}
    ]})";
    // Names sort case-insensitively with numbers compared by value, so Model 2 comes before Model
    // 10. The two Twin entries come out as same-1 then same-2.
    const QList<ModelOption> expected{
        {QStringLiteral("dup"), QStringLiteral("alpha")},
        {QStringLiteral("v/model-2"), QStringLiteral("Model 2")},
        {QStringLiteral("v/model-10"), QStringLiteral("Model 10")},
        {QStringLiteral("same-1"), QStringLiteral("Twin")},
        {QStringLiteral("same-2"), QStringLiteral("Twin")},
    };
    QCOMPARE(OpenRouterService::parseModels(body), expected);
}

void TestOpenRouter::malformedCatalogueFailsWithDecoderError()
{
    const QByteArray withoutArchitecture = R"({"data":[
        {"id":"a","name":"A","architecture":{"output_modalities":["text"]}},
        {"id":"b","name":"B"}]})";
    // One entry without architecture fails the whole catalogue, as do a missing data key and an
    // array at the top level.
    for (const QByteArray &body : {withoutArchitecture, QByteArray(R"({"models":[]})"), QByteArray("[]")}) {
        try {
            OpenRouterService::parseModels(body);
            // The OpenRouterError handler comes first, so that type is caught before the general
            // Error handler that these cases must reach.
            QFAIL("a malformed catalogue was accepted");
        } catch (const OpenRouterError &) {
            QFAIL("a decoding failure must not read as an OpenRouter error");
        } catch (const Error &error) {
            QVERIFY(!error.userMessage().isEmpty());
        }
    }
}

void TestOpenRouter::sendPostsTheRequest()
{
    FakeHttpServer server;
    QVERIFY(server.isListening());
    server.respond("/api/v1/chat/completions",
                   ScriptedResponse::json(R"({"choices":[{"message":{"content":" Answer. "},"finish_reason":"stop"}]})"));
    OpenRouterService service(m_session, server.url());

    const QString answer = test::runTask(service.send(QStringLiteral("vendor/model"), QStringLiteral("sk-or-abc"),
                                                      QStringLiteral("system text"), QStringLiteral("user text"),
                                                      QStringLiteral(R"({"type":"object"})")));
    // send trims the answer just as parseResponse does.
    QCOMPARE(answer, QStringLiteral("Answer."));
    QCOMPARE(server.requests().size(), 1);
    const test::RecordedRequest &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/api/v1/chat/completions"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-or-abc"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // The body that went over the wire equals what makeRequest builds for the same arguments.
    QCOMPARE(request.json().object(),
             parseObject(service.makeRequest(QStringLiteral("vendor/model"), QStringLiteral("sk-or-abc"), QStringLiteral("system text"),
                                             QStringLiteral("user text"), QStringLiteral(R"({"type":"object"})"))
                             .body));
}

void TestOpenRouter::refusedAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    const QByteArray fine = R"({"choices":[{"message":{"content":"x"}}]})";
    // Error statuses map to their messages even when the body would parse as a valid answer.
    QTest::newRow("401") << 401 << fine << "OpenRouter rejected the key. Check or replace it in Settings.";
    QTest::newRow("402") << 402 << fine << "OpenRouter credits are insufficient. Check your OpenRouter account.";
    QTest::newRow("429") << 429 << fine << "OpenRouter rate limit reached. Try again later.";
    QTest::newRow("500") << 500 << fine << "OpenRouter request failed (HTTP 500). Check the model and privacy-compatible providers.";
    // A 200 reply with an error object and no choices is reported as unreadable.
    QTest::newRow("200 with error object") << 200 << QByteArray(R"({"error":{"message":"bad"}})")
                                           << "OpenRouter returned an answer Olvane could not read.";
    // A 200 reply cut short by length gets the "stopped before finishing" message.
    QTest::newRow("200 cut short") << 200 << QByteArray(R"({"choices":[{"message":{"content":"x"},"finish_reason":"length"}]})")
                                   << "OpenRouter stopped before finishing the answer. Retry or choose another model.";
}

void TestOpenRouter::refusedAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    FakeHttpServer server;
    server.respond("/api/v1/chat/completions", ScriptedResponse::json(body, status));
    OpenRouterService service(m_session, server.url());
    try {
        test::runTask(service.send(QStringLiteral("m"), QStringLiteral("k"), QStringLiteral("i"), QStringLiteral("u"), std::nullopt));
        QFAIL("the answer was accepted");
    } catch (const OpenRouterError &error) {
        QCOMPARE(error.userMessage(), message);
    }
}

void TestOpenRouter::transportFailurePassesOn()
{
    // A port nobody listens on: the connection is refused.
    QTcpServer closed;
    // Listening on a free port and closing again leaves a local port known to be free, so
    // connecting to it is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    OpenRouterService service(m_session, base);
    try {
        test::runTask(service.listModels());
        QFAIL("a request to a closed port succeeded");
    } catch (const OpenRouterError &) {
        QFAIL("a transport failure must not read as an OpenRouter error");
    } catch (const CancellationError &) {
        QFAIL("a transport failure must not read as a cancel");
    } catch (const Error &error) {
        QVERIFY(!error.userMessage().isEmpty());
    }
}

void TestOpenRouter::cancelAbortsTheRequest()
{
    FakeHttpServer server;
    // The stalled route never answers, so the request ends only when it is cancelled.
    server.respond("/api/v1/chat/completions", ScriptedResponse::stalled());
    OpenRouterService service(m_session, server.url());
    CancellationSource source;
    // Cancelling once the server has received the request tests aborting a request in flight, not
    // refusing one that has not yet started.
    connect(&server, &FakeHttpServer::requestReceived, this, [&source] { source.cancel(); });
    QVERIFY_THROWS_EXCEPTION(CancellationError,
                             test::runTask(service.send(QStringLiteral("m"), QStringLiteral("k"), QStringLiteral("i"),
                                                        QStringLiteral("u"), std::nullopt, source.token())));
}

void TestOpenRouter::listModelsFetchesWithoutKey()
{
    FakeHttpServer server;
    server.respond("/api/v1/models",
                   ScriptedResponse::json(R"({"data":[{"id":"b","name":"Beta","architecture":{"output_modalities":["text"]}},)"
                                          R"({"id":"a","name":"alpha","architecture":{"output_modalities":["text"]}}]})"));
    OpenRouterService service(m_session, server.url());
    const QList<ModelOption> models = test::runTask(service.listModels());
    // The two entries come back sorted case-insensitively by name: alpha, then Beta.
    QCOMPARE(models, (QList<ModelOption>{{QStringLiteral("a"), QStringLiteral("alpha")}, {QStringLiteral("b"), QStringLiteral("Beta")}}));
    QCOMPARE(server.requests().first().method, QByteArray("GET"));
    // The catalogue is fetched with GET and no Authorization header, since listModels takes no
    // key.
    QVERIFY(!server.requests().first().hasHeader("Authorization"));

    // Replaces the standing answer, so the second listModels call gets a 503.
    server.respond("/api/v1/models", ScriptedResponse::json("{}", 503));
    try {
        test::runTask(service.listModels());
        QFAIL("a 503 catalogue was accepted");
    } catch (const OpenRouterError &error) {
        // A failed catalogue fetch keeps RequestFailed as its kind and the status as its code.
        QCOMPARE(error.kind(), OpenRouterError::Kind::RequestFailed);
        QCOMPARE(error.code(), 503);
    }
}

// Supplies main with a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestOpenRouter)
#include "tst_openrouter.moc"
