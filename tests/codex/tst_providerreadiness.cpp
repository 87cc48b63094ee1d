/*
 * Table-driven tests of ProviderReadinessService. Each row of routes_data describes a World: what
 * the two local HTTP model servers answer, whether a fake codex command exists and what it prints,
 * plus a model name. routes() builds that world from FakeHttpServer and FakeCodex, runs check() to
 * completion through test::runTask, and compares the whole ProviderReadiness value. Two more tests
 * cover special cases. One shows that a cloud model name never opens a connection to the ollama
 * server. The other shows that when the codex executable exists but cannot be launched, checkCodex
 * reports the same user message that CommandRunner::run throws.
 */
#include "FakeCodex.h"
#include "FakeHttpServer.h"
#include "TaskRunner.h"

#include "ai/CommandRunner.h"
#include "ai/ProviderReadinessService.h"
#include "support/Error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvel;
using test::FakeHttpServer;
using test::ScriptedResponse;

// QTest data columns and QFETCH need their types registered as metatypes, so this is done for both
// ProviderReadiness and World.
Q_DECLARE_METATYPE(ProviderReadiness)

namespace {

// What the local servers and the Codex CLI do for one row; a status of 0 means "not running".
struct World
{
    // routes() serves this status and body at /api/v1/models; the ollama pair is served at
    // /api/tags.
    int lmStudioStatus = 0;
    QByteArray lmStudioBody;
    int ollamaStatus = 0;
    QByteArray ollamaBody;
    // When false, routes() builds the CodexTool from the fake's home folder alone, and the row
    // expects the not-installed message.
    bool codexInstalled = true;
    // Handed to FakeCodex::setScenario; the codex helper below puts the scripted reply under
    // "login_status".
    QJsonObject codexScenario;
};

} // namespace

Q_DECLARE_METATYPE(World)

class TestProviderReadiness : public QObject
{
    Q_OBJECT

private slots:
    void routes_data();
    void routes();
    void cloudOllamaModelAsksNoServer();
    void codexStatusRunThatCannotStart();
};

void TestProviderReadiness::routes_data()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<World>("world");
    QTest::addColumn<QString>("model");
    QTest::addColumn<ProviderReadiness>("expected");

    // The server lists b, an embedding e, then a, and the expected list is a, b. So only "llm"
    // entries are kept and they come back sorted, which is why asking for "e" fails although its
    // key is present.
    const QByteArray lmModels = R"({"models":[{"type":"llm","key":"b"},{"type":"embedding","key":"e"},{"type":"llm","key":"a"}]})";
    // Here the expected list keeps the server's order (qwen3:8b before llama3:8b), unlike the
    // lmStudio list.
    const QByteArray ollamaModels = R"({"models":[{"name":"qwen3:8b","size":5},{"name":"llama3:8b","size":4}]})";
    const QStringList ollamaList{QStringLiteral("qwen3:8b"), QStringLiteral("llama3:8b")};
    const QStringList lmList{QStringLiteral("a"), QStringLiteral("b")};
    // Each helper sets one server and leaves the other at status 0, so any query to the other
    // route's server goes to the closed port.
    const auto lm = [](int status, QByteArray body) { World world; world.lmStudioStatus = status; world.lmStudioBody = body; return world; };
    const auto ollama = [](int status, QByteArray body) { World world; world.ollamaStatus = status; world.ollamaBody = body; return world; };
    const auto codex = [](QJsonObject loginStatus) {
        World world;
        world.codexScenario = {{QStringLiteral("login_status"), loginStatus}};
        return world;
    };

    // A blank model picks the first of the sorted list, "a", not the server's first entry "b".
    QTest::newRow("LM Studio blank model takes the first")
        << int(AnalysisRoute::lmStudio) << lm(200, lmModels) << ""
        << ProviderReadiness{true, QStringLiteral("Ready · a"), lmList, QStringLiteral("a")};
    // Spaces and the line feed are trimmed before matching, so " b \n" selects "b".
    QTest::newRow("LM Studio model trimmed")
        << int(AnalysisRoute::lmStudio) << lm(200, lmModels) << " b \n"
        << ProviderReadiness{true, QStringLiteral("Ready · b"), lmList, QStringLiteral("b")};
    QTest::newRow("LM Studio model not listed")
        << int(AnalysisRoute::lmStudio) << lm(200, lmModels) << "e"
        << ProviderReadiness{false, QStringLiteral("Choose a model visible to the LM Studio server"), lmList, std::nullopt};
    // Status 200 with an empty list is reported apart from a server that is not running: it gets
    // its own message and an empty list.
    QTest::newRow("LM Studio nothing loaded")
        << int(AnalysisRoute::lmStudio) << lm(200, R"({"models":[]})") << ""
        << ProviderReadiness{false, QStringLiteral("Download or load a model in LM Studio"), {}, std::nullopt};
    QTest::newRow("LM Studio not running")
        << int(AnalysisRoute::lmStudio) << lm(0, {}) << "a"
        << ProviderReadiness{false, QStringLiteral("Start the Local Server in LM Studio, then check again."), {}, std::nullopt};

    QTest::newRow("Ollama downloaded")
        << int(AnalysisRoute::ollama) << ollama(200, ollamaModels) << " llama3:8b "
        << ProviderReadiness{true, QStringLiteral("Ready · processing stays on this computer"), ollamaList, QStringLiteral("llama3:8b")};
    QTest::newRow("Ollama not downloaded")
        << int(AnalysisRoute::ollama) << ollama(200, ollamaModels) << "gemma3:4b"
        << ProviderReadiness{false, QStringLiteral("Download a local Ollama model: ollama pull gemma3:4b"), ollamaList, std::nullopt};
    QTest::newRow("Ollama blank model")
        << int(AnalysisRoute::ollama) << ollama(200, ollamaModels) << "  "
        << ProviderReadiness{false, QStringLiteral("Choose an Ollama model"), ollamaList, std::nullopt};
    // A cloud model name gets its own message, and the server's models are not reported.
    QTest::newRow("Ollama cloud model")
        << int(AnalysisRoute::ollama) << ollama(200, ollamaModels) << "gpt-oss:120b-cloud"
        << ProviderReadiness{false, QStringLiteral("Choose a downloaded local Ollama model"), {}, std::nullopt};
    // A 500 from the tags endpoint gives the same result as no server at all.
    QTest::newRow("Ollama list failed")
        << int(AnalysisRoute::ollama) << ollama(500, "{}") << "qwen3:8b"
        << ProviderReadiness{false, QStringLiteral("Start the local Ollama server, then check again."), {}, std::nullopt};

    World notInstalled;
    notInstalled.codexInstalled = false;
    QTest::newRow("Codex not installed") << int(AnalysisRoute::codex) << notInstalled << ""
                                         << ProviderReadiness{false, QStringLiteral("Codex CLI is not installed"), {}, std::nullopt};
    // Exit status 1 fails even though the output carries the sign-in phrase, so the phrase only
    // counts after exit 0.
    QTest::newRow("Codex status exits 1")
        << int(AnalysisRoute::codex) << codex(FakeCodex::exitWith(1, QStringLiteral("Logged in using ChatGPT"))) << ""
        << ProviderReadiness{false, QStringLiteral("Sign in to Codex CLI with ChatGPT"), {}, std::nullopt};
    // Exit 0 with the phrase only on standard error is still ready, so both streams are searched.
    QTest::newRow("Codex phrase on standard error only")
        << int(AnalysisRoute::codex) << codex(FakeCodex::exitWith(0, QString(), QStringLiteral("Logged in using ChatGPT\n"))) << ""
        << ProviderReadiness{true, QStringLiteral("Ready · ChatGPT sign-in · text only"), {}, std::nullopt};
    QTest::newRow("Codex API key login")
        << int(AnalysisRoute::codex) << codex(FakeCodex::exitWith(0, QStringLiteral("Logged in using an API key - sk-***\n"))) << ""
        << ProviderReadiness{false, QStringLiteral("Use ChatGPT sign-in for GPT via Codex, not an API key"), {}, std::nullopt};

    QTest::newRow("transcript only") << int(AnalysisRoute::transcriptOnly) << World() << ""
                                     << ProviderReadiness{true, QStringLiteral("Ready · notes will be skipped"), {}, std::nullopt};
}

void TestProviderReadiness::routes()
{
    QFETCH(int, route);
    QFETCH(World, world);
    QFETCH(QString, model);
    QFETCH(ProviderReadiness, expected);

    // Both servers start on every row, whatever the route, so a check that asks the wrong server
    // still reaches a listener or the closed port.
    FakeHttpServer lmStudio;
    FakeHttpServer ollama;
    QVERIFY(lmStudio.isListening() && ollama.isListening());
    lmStudio.respond("/api/v1/models", ScriptedResponse::json(world.lmStudioBody, world.lmStudioStatus));
    ollama.respond("/api/tags", ScriptedResponse::json(world.ollamaBody, world.ollamaStatus));
    // A port nobody listens on stands in for a server that is not running.
    const quint16 closedPort = FakeHttpServer::closedPort();
    const auto address = [closedPort](const FakeHttpServer &server, int status) {
        return QStringLiteral("http://127.0.0.1:%1").arg(status == 0 ? closedPort : server.port());
    };

    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.setScenario(world.codexScenario);
    // A missing codex is modelled by handing CodexTool a folder list that holds only the fake's
    // home folder.
    const CodexTool codex = world.codexInstalled ? fake.tool() : CodexTool(QStringList{fake.homeFolder()});

    // Only the row's own route gets the row's model, so a check handed another route's model fails.
    const auto modelFor = [route, &model](AnalysisRoute::Case own) {
        return route == int(own) ? model : QStringLiteral("another-route-model");
    };
    // Arguments are positional: route, ollama model, lmStudio address, lmStudio model, openRouter
    // model, codex tool, an empty value, and the ollama URL. Note that the ollama model comes
    // before the lmStudio address.
    const ProviderReadiness readiness = test::runTask(ProviderReadinessService::check(
        AnalysisRoute(AnalysisRoute::Case(route)), modelFor(AnalysisRoute::ollama), address(lmStudio, world.lmStudioStatus),
        modelFor(AnalysisRoute::lmStudio), modelFor(AnalysisRoute::openRouter), codex, {},
        QUrl(address(ollama, world.ollamaStatus))));
    // The readiness flag, message, model list and chosen model are compared together, so a right
    // message paired with a wrong list still fails.
    QCOMPARE(readiness, expected);
}

void TestProviderReadiness::cloudOllamaModelAsksNoServer()
{
    FakeHttpServer ollama;
    // The server would answer with an empty list; a connection count of 0 proves the decision came
    // from the name alone.
    ollama.respond("/api/tags", ScriptedResponse::json(R"({"models":[]})"));
    const ProviderReadiness readiness =
        test::runTask(ProviderReadinessService::checkOllama(QStringLiteral("kimi:cloud"), {}, ollama.url()));
    QVERIFY(!readiness.isReady);
    QCOMPARE(ollama.connectionCount(), 0);
}

// A `codex` that is found but cannot be started: the check shows the runner's own text.
void TestProviderReadiness::codexStatusRunThatCannotStart()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString executable = folder.filePath(QStringLiteral("codex"));
    QFile script(executable);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The file exists and will be executable, but its interpreter line names a program that is not
    // there, so launching it fails.
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QString launchFailure;
    try {
        // Running the same command straight through CommandRunner captures the runner's exact
        // failure text, so the test never hard-codes it.
        test::runTask(CommandRunner::run(executable, {QStringLiteral("login"), QStringLiteral("status")}));
    } catch (const Error &error) {
        launchFailure = error.userMessage();
    }
    QVERIFY(!launchFailure.isEmpty());

    const ProviderReadiness readiness =
        test::runTask(ProviderReadinessService::checkCodex(CodexTool(QStringList{folder.path()})));
    QCOMPARE(readiness, (ProviderReadiness{false, launchFailure, {}, std::nullopt}));
}

QTEST_GUILESS_MAIN(TestProviderReadiness)
#include "tst_providerreadiness.moc"
