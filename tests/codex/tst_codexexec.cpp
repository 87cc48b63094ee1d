/*
 * Tests text-only Codex runs: sanitising the model catalogue, the fixed command-line flags,
 * mapping error events to user messages, and the structured-completion and ask-answer flows run
 * against FakeCodex. Each data-driven slot pairs a _data table with a test that fetches its
 * columns. Each flow test writes a model cache and a scenario, runs the coroutine through
 * test::runTask, then checks the starts the fake recorded: login status, then --version, an
 * optional app-server listing, and exec. summaryServiceMessage turns a thrown SummaryServiceError
 * into its user message, so refusals compare as strings.
 */
#include "FakeCodex.h"
#include "TaskRunner.h"

#include "ai/AskPrompt.h"
#include "ai/CodexAskCompletion.h"
#include "ai/CodexStructuredCompletion.h"
#include "ai/CodexTextOnlyPolicy.h"
#include "ai/CommandRunner.h"
#include "ai/SummaryServiceError.h"

#include <QJsonDocument>
#include <QTest>

using namespace corvel;

namespace {

// gpt-6-luna is the model the default-model test expects; the top-level "fetched_at" member must
// not survive into the sanitised copy.
const QByteArray modelCache = R"({"fetched_at":"2026-01-01","models":[
    {"slug":"gpt-6-luna","display_name":"Luna","tool_mode":"agentic","shell_type":"local","priority":1},
    {"slug":"gpt-6-sol","experimental_supported_tools":["web"],"apply_patch_tool_type":"freeform"}]})";

// What the text-only copy of `modelCache` must hold: every model's eight tool members
// forced, its other members kept, everything else of the cache dropped.
const QByteArray expectedCatalog =
    R"({"models":[{"apply_patch_tool_type":null,"display_name":"Luna","experimental_supported_tools":[],)"
    R"("include_apps_usage_instructions":false,"include_plugin_usage_instructions":false,)"
    R"("include_skills_usage_instructions":false,"node_repl_disabled":true,"priority":1,"shell_type":"disabled",)"
    R"("slug":"gpt-6-luna","tool_mode":"direct"},)"
    R"({"apply_patch_tool_type":null,"experimental_supported_tools":[],"include_apps_usage_instructions":false,)"
    R"("include_plugin_usage_instructions":false,"include_skills_usage_instructions":false,"node_repl_disabled":true,)"
    R"("shell_type":"disabled","slug":"gpt-6-sol","tool_mode":"direct"}]})";

const QString unusableCatalogMessage =
    QStringLiteral("GPT's text-only model configuration is unavailable. Refresh the GPT model list and try again.");
// One message covers every refused version output and also a version run that fails.
const QString versionMessage = QStringLiteral(
    "This Codex CLI version has not been verified for text-only analysis. Olvane currently supports Codex CLI 0.158.0.");

// The order matters because whole lists are compared. Index 10 is the model_catalog_json override:
// --strict-config at 0, then five "-c" pairs at 1 to 10. Each feature adds two entries, so 23
// features give 11 + 46 = 57 entries.
QStringList expectedTextOnlyFlags(const QString &folder)
{
    QStringList flags{QStringLiteral("--strict-config"),
                      QStringLiteral("-c"), QStringLiteral("mcp_servers={}"),
                      QStringLiteral("-c"), QStringLiteral("web_search=\"disabled\""),
                      QStringLiteral("-c"), QStringLiteral("tools.experimental_request_user_input.enabled=false"),
                      QStringLiteral("-c"), QStringLiteral("tools.update_plan.enabled=false"),
                      QStringLiteral("-c"), QStringLiteral("model_catalog_json=\"%1/text-only-models.json\"").arg(folder)};
    for (const char *feature :
         {"shell_tool", "view_image", "image_generation", "apps", "plugins", "remote_plugin", "skill_search",
          "skill_mcp_dependency_install", "multi_agent", "multi_agent_v2", "browser_use", "browser_use_external",
          "computer_use", "in_app_browser", "code_mode", "code_mode_host", "workspace_dependencies", "memories", "hooks",
          "goals", "sleep_tool", "shell_snapshot", "tool_suggest"})
        flags << QStringLiteral("--disable") << QString::fromLatin1(feature);
    return flags;
}

// Any other exception escapes and fails the test; a call that throws nothing returns an empty
// string, which then fails the comparison with the expected message.
QString summaryServiceMessage(const std::function<void()> &call)
{
    try {
        call();
    } catch (const SummaryServiceError &error) {
        return error.userMessage();
    }
    return QString();
}

// The model/list replies of a single page: one list holding `reply`.
QJsonArray onePage(const QJsonObject &reply)
{
    QJsonArray replies;
    replies.append(reply);
    QJsonArray lists;
    lists.append(replies);
    return lists;
}

// Only the exec step is set, so login status and version take the fake's defaults, which the
// success tests need in order to pass the sign-in and version checks.
QJsonObject readyScenario(const QJsonObject &exec)
{
    return {{QStringLiteral("exec"), exec}};
}

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first, and feeds each foo
// slot the rows of foo_data.
class TestCodexExec : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textOnlyCatalog_data();
    void textOnlyCatalog();
    void textOnlyFlags();
    void failureMessages_data();
    void failureMessages();
    void structuredCompletionRunsTextOnly();
    void structuredCompletionUsesDefaultModel();
    void structuredCompletionRefusals_data();
    void structuredCompletionRefusals();
    void missingCacheIsRefreshedByOneListing();
    void failedRunReadsErrorEvents();
    void cancelDuringARunReportsTheCancel_data();
    void cancelDuringARunReportsTheCancel();
    void askAnswerRunsTextOnly();
    void askAnswerFailures_data();
    void askAnswerFailures();
    void answerValidation_data();
    void answerValidation();
};

void TestCodexExec::initTestCase()
{
    // Credentials in our own environment must never reach a Codex child.
    for (const QString &name : CommandRunner::codexCredentialEnvironmentKeys())
        qputenv(name.toUtf8().constData(), "leaked-" + name.toUtf8());
}

void TestCodexExec::textOnlyCatalog_data()
{
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("chosen model present") << modelCache << "gpt-6-sol" << expectedCatalog;
    // An empty model skips the membership check, yet the whole catalogue is still sanitised.
    QTest::newRow("no model check") << modelCache << "" << expectedCatalog;
    // The chosen model is trimmed before it is matched against slugs.
    QTest::newRow("model trimmed") << modelCache << " gpt-6-luna\n" << expectedCatalog;
    QTest::newRow("model not in cache") << modelCache << "gpt-6-terra" << QByteArray();
    // Slug matching is case-sensitive.
    QTest::newRow("slug differs in case") << modelCache << "GPT-6-LUNA" << QByteArray();
    // A single bad entry refuses the whole catalogue rather than dropping that entry.
    QTest::newRow("one empty slug spoils all")
        << QByteArray(R"({"models":[{"slug":"a"},{"slug":""}]})") << "" << QByteArray();
    QTest::newRow("one missing slug spoils all") << QByteArray(R"({"models":[{"slug":"a"},{"name":"b"}]})") << "" << QByteArray();
    QTest::newRow("no models member") << QByteArray(R"({"data":[]})") << "" << QByteArray();
    QTest::newRow("empty models") << QByteArray(R"({"models":[]})") << "" << QByteArray();
    QTest::newRow("models not objects") << QByteArray(R"({"models":["a"]})") << "" << QByteArray();
    // The top level must be an object holding a non-empty "models" array of objects.
    QTest::newRow("top level array") << QByteArray(R"([{"slug":"a"}])") << "" << QByteArray();
}

void TestCodexExec::textOnlyCatalog()
{
    QFETCH(QByteArray, cache);
    QFETCH(QString, model);
    QFETCH(QByteArray, expected);
    // The lambda discards the return value, because only the thrown message matters here.
    if (expected.isEmpty()) {
        QCOMPARE(summaryServiceMessage([&] { CodexTextOnlyPolicy::sanitizedCatalog(cache, model); }), unusableCatalogMessage);
        return;
    }
    QCOMPARE(CodexTextOnlyPolicy::sanitizedCatalog(cache, model), expected);
}

void TestCodexExec::textOnlyFlags()
{
    // A path with a space stays one argument, since arguments are passed as a list and not through
    // a shell.
    QCOMPARE(CodexTextOnlyPolicy::arguments(QStringLiteral("/run/corvel/a b")), expectedTextOnlyFlags(QStringLiteral("/run/corvel/a b")));
    // The catalogue path is a JSON string literal: quotes and backslashes are escaped.
    QCOMPARE(CodexTextOnlyPolicy::arguments(QStringLiteral("/t/\"q\\")).at(10),
             QStringLiteral("model_catalog_json=\"/t/\\\"q\\\\/text-only-models.json\""));
    // Only an Error that is not a SummaryServiceError passes; returning normally reaches QFAIL.
    try {
        CodexTextOnlyPolicy::sanitizedCatalog("{not json", QString());
        QFAIL("bytes that are not JSON were accepted");
    } catch (const SummaryServiceError &) {
        QFAIL("a JSON failure must pass on as the reader's own error");
    } catch (const Error &) {
    }
}

void TestCodexExec::failureMessages_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    const QString modelRefused = QStringLiteral("The selected Codex model is not available with this ChatGPT account. "
                                                "Update Codex CLI or choose another AI route. The transcript is safe.");
    const QString usage = QStringLiteral("The ChatGPT/Codex usage limit was reached. Retry after it resets. The transcript is safe.");
    const QString signIn = QStringLiteral("ChatGPT sign-in is no longer valid. Sign in again in Settings, then retry. The transcript is safe.");
    const QString generic = QStringLiteral("Codex could not create notes. Check the ChatGPT connection and retry. The transcript is safe.");

    // Output is split into lines and each line is read as an event, so an error after a
    // thread.started line still counts.
    QTest::newRow("usage limit error event")
        << "{\"type\":\"thread.started\"}\n{\"type\":\"error\",\"message\":\"You've hit your usage limit.\"}\n" << usage;
    // Matching is case-insensitive, so "Rate Limit Exceeded" maps to the usage message.
    QTest::newRow("capitals lowered") << "{\"type\":\"error\",\"message\":\"Rate Limit Exceeded\"}" << usage;
    // A status 429 inside the message text also means the usage limit.
    QTest::newRow("status 429 in message")
        << "{\"type\":\"error\",\"message\":\"upstream said {\\\"status\\\":429}\"}" << usage;
    // A trailing "\r\n" must not stop the line from parsing.
    QTest::newRow("turn failed unauthorized")
        << "{\"type\":\"turn.failed\",\"error\":{\"message\":\"401 Unauthorized\"}}\r\n" << signIn;
    QTest::newRow("status 401") << "{\"type\":\"error\",\"message\":\"{\\\"status\\\":401}\"}" << signIn;
    // U+2028 separates events too, and the model refusal wins even though the usage-limit event
    // comes first, so the message depends on what was seen rather than on order.
    QTest::newRow("model before usage")
        << "{\"type\":\"error\",\"message\":\"usage limit\"}\u2028{\"type\":\"error\",\"message\":\"Unsupported model\"}" << modelRefused;
    // A turn.failed whose error is a string rather than an object is not read, giving the generic
    // message.
    QTest::newRow("turn failed without object") << "{\"type\":\"turn.failed\",\"error\":\"rate limit\"}" << generic;
    QTest::newRow("other event types ignored") << "{\"type\":\"item.completed\",\"message\":\"usage limit\"}" << generic;
    // Plain text is never searched for key words, even when it contains them.
    QTest::newRow("no JSON at all") << "usage limit reached\n" << generic;
    QTest::newRow("nothing") << "" << generic;
}

void TestCodexExec::failureMessages()
{
    QFETCH(QString, output);
    QFETCH(QString, message);
    QCOMPARE(CodexStructuredCompletion::failureMessage(output), message);
}

void TestCodexExec::structuredCompletionRunsTextOnly()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.writeModelCache(modelCache);
    // The last message is wrapped in blank lines to show that the structured path returns it
    // untrimmed.
    fake.setScenario(readyScenario({{QStringLiteral("exit"), 0},
                                    {QStringLiteral("stdout"), QStringLiteral("{\"type\":\"turn.completed\"}\n")},
                                    {QStringLiteral("last_message"), QStringLiteral("\n\n{\"title\":\"T\"}\n\n")}}));

    const QString schema = QStringLiteral("{\"type\":\"object\",\"title\":\"Ünïcode\"}");
    // The model is passed with spaces around it and must reach --model as plain "gpt-6-sol".
    const QString answer = test::runTask(CodexStructuredCompletion::complete(
        QStringLiteral("Write notes.\n\nTranscript"), schema, QStringLiteral(" gpt-6-sol "), fake.tool()));
    QCOMPARE(answer, QStringLiteral("\n\n{\"title\":\"T\"}\n\n"));

    const QList<QStringList> runs = fake.invocations();
    // Three starts are expected: login status, version and exec. There is no listing, because the
    // cache already holds the chosen model.
    QCOMPARE(runs.size(), 3);
    QCOMPARE(runs.at(0), (QStringList{QStringLiteral("login"), QStringLiteral("status")}));
    QCOMPARE(runs.at(1), QStringList{QStringLiteral("--version")});

    // The fake records what it found in the run folder: its path and mode, stdin, and the contents
    // and mode of the schema and catalogue files.
    const QJsonObject exec = fake.records(QStringLiteral("exec")).value(0);
    const QString folder = exec.value(QStringLiteral("folder")).toString();
    // The run folder lies under the private base with a fixed prefix, so leftoverFolders can later
    // show it was removed.
    QVERIFY2(folder.startsWith(fake.privateBase() + QStringLiteral("/corvel-codex-")), qPrintable(folder));
    QCOMPARE(exec.value(QStringLiteral("folder_mode")).toString(), QStringLiteral("0700"));
    // "-" makes exec read the prompt from stdin, checked below; the schema and last-message files
    // live inside the run folder.
    QStringList expected{QStringLiteral("exec"), QStringLiteral("-"), QStringLiteral("--cd"), folder,
                         QStringLiteral("--skip-git-repo-check"), QStringLiteral("--sandbox"), QStringLiteral("read-only"),
                         QStringLiteral("--ephemeral"), QStringLiteral("--ignore-user-config"), QStringLiteral("--ignore-rules"),
                         QStringLiteral("--json"),
                         QStringLiteral("--output-schema"), folder + QStringLiteral("/summary-schema.json"),
                         QStringLiteral("--output-last-message"), folder + QStringLiteral("/summary-output.json"),
                         QStringLiteral("--color"), QStringLiteral("never")};
    expected << expectedTextOnlyFlags(folder) << QStringLiteral("--model") << QStringLiteral("gpt-6-sol");
    QCOMPARE(runs.at(2), expected);
    QCOMPARE(exec.value(QStringLiteral("stdin")).toString(), QStringLiteral("Write notes.\n\nTranscript"));
    // The non-ASCII title checks that the schema file round-trips as UTF-8.
    QCOMPARE(exec.value(QStringLiteral("schema")).toString(), schema);
    QCOMPARE(exec.value(QStringLiteral("catalog")).toString().toUtf8(), expectedCatalog);
    QCOMPARE(exec.value(QStringLiteral("catalog_mode")).toString(), QStringLiteral("0600"));

    // The environment of each kind of run, as the children saw it.
    const QList<QJsonObject> starts = fake.records(QStringLiteral("start"));
    for (const QJsonObject &start : starts) {
        const QJsonObject environment = start.value(QStringLiteral("env")).toObject();
        for (const QString &name : CommandRunner::codexCredentialEnvironmentKeys())
            QVERIFY2(!environment.contains(name), qPrintable(name));
    }
    // A variable missing from a child's environment gives an empty string.
    const auto env = [&starts](int run, const char *name) {
        return starts.at(run).value(QStringLiteral("env")).toObject().value(QString::fromLatin1(name)).toString();
    };
    // The login-status run gets NO_COLOR and TERM but not CODEX_CI.
    QCOMPARE(env(0, "NO_COLOR"), QStringLiteral("1"));
    QCOMPARE(env(0, "TERM"), QStringLiteral("dumb"));
    QVERIFY(!starts.at(0).value(QStringLiteral("env")).toObject().contains(QStringLiteral("CODEX_CI")));
    // The version run adds nothing.
    QCOMPARE(env(1, "NO_COLOR"), qEnvironmentVariable("NO_COLOR"));
    QCOMPARE(env(1, "TERM"), qEnvironmentVariable("TERM"));
    QVERIFY(!starts.at(1).value(QStringLiteral("env")).toObject().contains(QStringLiteral("CODEX_CI")));
    QCOMPARE(env(2, "CODEX_CI"), QStringLiteral("1"));
    QCOMPARE(env(2, "NO_COLOR"), QStringLiteral("1"));
    QCOMPARE(env(2, "TERM"), QStringLiteral("dumb"));
    // Only the tail of PATH is fixed, so search folders added by the code may come before it.
    QVERIFY(env(2, "PATH").endsWith(QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin")));

    // The run folder must be gone once the completion returns.
    QCOMPARE(fake.leftoverFolders(), QStringList());
}

void TestCodexExec::structuredCompletionUsesDefaultModel()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.writeModelCache(modelCache);
    fake.setScenario(readyScenario({{QStringLiteral("last_message"), QStringLiteral("{}")}}));
    // A whitespace-only model counts as no choice, so the completion falls back to gpt-6-luna from
    // the cache.
    QCOMPARE(test::runTask(CodexStructuredCompletion::complete(QStringLiteral("p"), QStringLiteral("{}"), QStringLiteral(" \n"), fake.tool())),
             QStringLiteral("{}"));
    const QStringList exec = fake.invocations().last();
    QCOMPARE(exec.mid(exec.size() - 2), (QStringList{QStringLiteral("--model"), QStringLiteral("gpt-6-luna")}));
}

void TestCodexExec::structuredCompletionRefusals_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("message");
    // lastRun is the expected start of the refusing run; its final entry is compared as a prefix,
    // so "model_catalog_json=" matches an override that carries a path.
    QTest::addColumn<QStringList>("lastRun");

    const QJsonObject signedIn{{QStringLiteral("exec"), QJsonObject{{QStringLiteral("last_message"), QStringLiteral("{}")}}}};
    const QStringList version{QStringLiteral("--version")};
    // The exit code decides: status 1 refuses even though the text claims a ChatGPT login.
    QTest::newRow("not signed in")
        << QJsonObject{{QStringLiteral("login_status"), FakeCodex::exitWith(1, QStringLiteral("Logged in using ChatGPT"))}}
        << modelCache << "" << "Sign in to Codex CLI with ChatGPT" << QStringList{QStringLiteral("login"), QStringLiteral("status")};
    // Exit 0 is not enough when the output reports an API-key login.
    QTest::newRow("API key login")
        << QJsonObject{{QStringLiteral("login_status"), FakeCodex::exitWith(0, QStringLiteral("Logged in using an API key"))}}
        << modelCache << "" << "Use ChatGPT sign-in for GPT via Codex, not an API key"
        << QStringList{QStringLiteral("login"), QStringLiteral("status")};
    // Each of these outputs is refused: a newer version, a pre-release suffix, no output, and
    // trailing text; the output also names the row.
    for (const char *output : {"codex-cli 0.159.0\n", "codex-cli 0.158.0-beta\n", "", "codex-cli 0.158.0 (x)"}) {
        QJsonObject scenario = signedIn;
        scenario.insert(QStringLiteral("version"), FakeCodex::exitWith(0, QString::fromLatin1(output)));
        QTest::addRow("version %s", output) << scenario << modelCache << "" << versionMessage << version;
    }
    QJsonObject failingVersion = signedIn;
    failingVersion.insert(QStringLiteral("version"), FakeCodex::exitWith(1, QStringLiteral("codex-cli 0.158.0\n")));
    QTest::newRow("version run fails") << failingVersion << modelCache << "" << versionMessage << version;
    // The listing refreshes nothing here, so the cache is still refused after it.
    QJsonObject noRefresh = signedIn;
    noRefresh.insert(QStringLiteral("app_server"),
                     QJsonObject{{QStringLiteral("model/list"),
                                  onePage(QJsonObject{{QStringLiteral("id"), QStringLiteral("$ID")},
                                                          {QStringLiteral("result"), QJsonObject{{QStringLiteral("data"), QJsonArray()}}}})}});
    // The chosen model is not in the existing cache, so a listing runs with a catalogue override,
    // refreshes nothing, and the cache is still refused.
    QTest::newRow("model not in cache") << noRefresh << modelCache << "gpt-7" << unusableCatalogMessage
                                        << QStringList{QStringLiteral("app-server"), QStringLiteral("--stdio"), QStringLiteral("-c"),
                                                       QStringLiteral("model_catalog_json=")};
    QJsonObject listingFails = signedIn;
    listingFails.insert(QStringLiteral("app_server"),
                        QJsonObject{{QStringLiteral("initialize"),
                                     QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("$ID")},
                                                            {QStringLiteral("error"), QJsonObject()}}}}});
    // The cache is truncated JSON, so the listing runs without an override; an initialize error
    // then gives its own message.
    QTest::newRow("cache unusable and listing fails")
        << listingFails << QByteArray("{\"models\":") << "" << "Codex could not initialize its model catalog."
        << QStringList{QStringLiteral("app-server"), QStringLiteral("--stdio")};
    // Login and version take their defaults, and the exec error event "model is not supported"
    // maps to the model-refusal message.
    QTest::newRow("exec fails")
        << QJsonObject{{QStringLiteral("exec"),
                        FakeCodex::exitWith(1, QStringLiteral("{\"type\":\"error\",\"message\":\"model is not supported\"}\n"))}}
        << modelCache << ""
        << "The selected Codex model is not available with this ChatGPT account. Update Codex CLI or choose another AI route. The transcript is safe."
        << QStringList{QStringLiteral("exec")};
}

void TestCodexExec::structuredCompletionRefusals()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(QByteArray, cache);
    QFETCH(QString, model);
    QFETCH(QString, message);
    QFETCH(QStringList, lastRun);

    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.writeModelCache(cache);
    fake.setScenario(scenario);
    QCOMPARE(summaryServiceMessage([&] {
                 test::runTask(CodexStructuredCompletion::complete(QStringLiteral("p"), QStringLiteral("{}"), model, fake.tool()));
             }),
             message);
    // The run stopped where it should: the last start is the step that refused.
    const QStringList last = fake.invocations().last();
    // For example, for "model not in cache" the first three entries must equal app-server, --stdio
    // and -c exactly, and the fourth must start with model_catalog_json=.
    QCOMPARE(last.mid(0, lastRun.size() - 1), lastRun.mid(0, lastRun.size() - 1));
    QVERIFY(last.value(lastRun.size() - 1).startsWith(lastRun.last()));
    // Refusals must also remove the run folder.
    QCOMPARE(fake.leftoverFolders(), QStringList());
}

void TestCodexExec::missingCacheIsRefreshedByOneListing()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    const QJsonObject page{{QStringLiteral("id"), QStringLiteral("$ID")},
                           {QStringLiteral("result"), QJsonObject{{QStringLiteral("data"), QJsonArray()}}}};
    // No cache is written first; the scenario has the listing supply modelCache as the cache.
    fake.setScenario({{QStringLiteral("exec"), QJsonObject{{QStringLiteral("last_message"), QStringLiteral("{}")}}},
                      {QStringLiteral("app_server"),
                       QJsonObject{{QStringLiteral("write_cache"), QJsonDocument::fromJson(modelCache).object()},
                                   {QStringLiteral("model/list"), onePage(page)}}}});

    QCOMPARE(test::runTask(CodexStructuredCompletion::complete(QStringLiteral("p"), QStringLiteral("{}"), QString(), fake.tool())),
             QStringLiteral("{}"));
    const QList<QStringList> runs = fake.invocations();
    QCOMPARE(runs.size(), 4);
    // No cache yet: the listing runs without a catalogue override.
    QCOMPARE(runs.at(2), (QStringList{QStringLiteral("app-server"), QStringLiteral("--stdio")}));
    QCOMPARE(runs.at(3).first(), QStringLiteral("exec"));
    // The exec catalogue equals expectedCatalog, which shows that the cache written during the
    // single listing was read again.
    QCOMPARE(fake.records(QStringLiteral("exec")).value(0).value(QStringLiteral("catalog")).toString().toUtf8(), expectedCatalog);
}

void TestCodexExec::failedRunReadsErrorEvents()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.writeModelCache(modelCache);
    // The same words on standard error alone do not count.
    fake.setScenario(readyScenario(FakeCodex::exitWith(1, QStringLiteral("{\"type\":\"error\",\"message\":\"Usage limit hit\"}\n"),
                                                       QStringLiteral("{\"type\":\"error\",\"message\":\"unauthorized\"}\n"))));
    QCOMPARE(summaryServiceMessage([&] {
                 test::runTask(CodexStructuredCompletion::complete(QStringLiteral("p"), QStringLiteral("{}"), QString(), fake.tool()));
             }),
             QStringLiteral("The ChatGPT/Codex usage limit was reached. Retry after it resets. The transcript is safe."));

    // Calling setScenario again on the same fake replaces the first scenario before the second
    // run.
    fake.setScenario(readyScenario(FakeCodex::exitWith(1, QString(), QStringLiteral("{\"type\":\"error\",\"message\":\"usage limit\"}\n"))));
    QCOMPARE(summaryServiceMessage([&] {
                 test::runTask(CodexStructuredCompletion::complete(QStringLiteral("p"), QStringLiteral("{}"), QString(), fake.tool()));
             }),
             QStringLiteral("Codex could not create notes. Check the ChatGPT connection and retry. The transcript is safe."));
    QCOMPARE(fake.leftoverFolders(), QStringList());
}

void TestCodexExec::cancelDuringARunReportsTheCancel_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QString>("firstArgument");
    // A child ended by our termination request exits non-zero; the caller must still read a
    // cancel, not the refusal that step would give for a failed run.
    const QJsonObject waiting{{QStringLiteral("wait_for_term"), true}};
    QTest::newRow("exec run") << readyScenario(waiting) << "exec";
    QTest::newRow("version run") << QJsonObject{{QStringLiteral("version"), waiting}} << "--version";
}

void TestCodexExec::cancelDuringARunReportsTheCancel()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(QString, firstArgument);
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.writeModelCache(modelCache);
    fake.setScenario(scenario);
    CancellationSource source;
    std::optional<QString> outcome;
    // Tool and token are taken by value so they outlive the caller's temporaries; outcome is
    // captured by reference and records which way the completion ended.
    auto completion = [](CodexTool tool, CancellationToken token, std::optional<QString> &outcome) -> QCoro::Task<> {
        try {
            co_await CodexStructuredCompletion::complete(QStringLiteral("p"), QStringLiteral("{}"), QString(), tool, token);
            outcome = QStringLiteral("finished");
        } catch (const CancellationError &) {
            outcome = QStringLiteral("cancelled");
        } catch (const Error &error) {
            outcome = error.userMessage();
        }
    };
    // The task must stay alive in this variable until outcome is set.
    QCoro::Task<> task = completion(fake.tool(), source.token(), outcome);
    // Waiting until the step's start is recorded ensures the cancel lands during that run and not
    // before it begins.
    QVERIFY(QTest::qWaitFor([&] {
        const QList<QStringList> runs = fake.invocations();
        return !runs.isEmpty() && runs.last().value(0) == firstArgument;
    }, 60'000));
    source.cancel();
    QVERIFY(QTest::qWaitFor([&] { return outcome.has_value(); }, 60'000));
    QCOMPARE(*outcome, QStringLiteral("cancelled"));
    // Exactly one termination request reaches the fake.
    QCOMPARE(fake.records(QStringLiteral("terminated")).size(), 1);
    // No later step starts after the cancelled one.
    QCOMPARE(fake.invocations().last().value(0), firstArgument);
    QCOMPARE(fake.leftoverFolders(), QStringList());
}

void TestCodexExec::askAnswerRunsTextOnly()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.writeModelCache(modelCache);
    // The answer on stdout is wrapped in blank lines and must come back trimmed.
    fake.setScenario(readyScenario(FakeCodex::exitWith(0, QStringLiteral("\n\nThe budget was approved [1].\n\n"))));

    const EvidenceResult evidence{QStringLiteral("e1"), QUuid::createUuid(), QStringLiteral("Budget meeting"),
                                  QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC), 12.0,
                                  QStringLiteral("We approve the budget."), EvidenceSource::transcript};
    const QList<AskExchange> history{{QStringLiteral("Earlier?"), QStringLiteral("Yes.")}};
    const QString answer = test::runTask(CodexAskCompletion::codexAnswer(
        QStringLiteral("Was the budget approved?"), {evidence}, history, NoteLanguage::german, QStringLiteral("Be brief."),
        QString(), fake.tool()));
    QCOMPARE(answer, QStringLiteral("The budget was approved [1]."));

    const QJsonObject exec = fake.records(QStringLiteral("exec")).value(0);
    const QString folder = exec.value(QStringLiteral("folder")).toString();
    QVERIFY2(folder.startsWith(fake.privateBase() + QStringLiteral("/corvel-ask-")), qPrintable(folder));
    QCOMPARE(exec.value(QStringLiteral("folder_mode")).toString(), QStringLiteral("0700"));
    // Unlike the structured run, there is no --json, schema or last-message file; the answer is
    // read from stdout.
    QStringList expected{QStringLiteral("exec"), QStringLiteral("-"), QStringLiteral("--cd"), folder,
                         QStringLiteral("--skip-git-repo-check"), QStringLiteral("--sandbox"), QStringLiteral("read-only"),
                         QStringLiteral("--ephemeral"), QStringLiteral("--ignore-user-config"), QStringLiteral("--ignore-rules"),
                         QStringLiteral("--color"), QStringLiteral("never")};
    // An empty model falls back to gpt-6-luna, as in the structured path.
    expected << expectedTextOnlyFlags(folder) << QStringLiteral("--model") << QStringLiteral("gpt-6-luna");
    QCOMPARE(fake.invocations().last(), expected);
    // Stdin is the instructions, a blank line, then the prompt built from question, evidence,
    // language and history.
    QCOMPARE(exec.value(QStringLiteral("stdin")).toString(),
             AskPrompt::instructions(QStringLiteral("Be brief.")) + QStringLiteral("\n\n")
                 + AskPrompt::make(QStringLiteral("Was the budget approved?"), {evidence}, NoteLanguage::german, history));
    QCOMPARE(exec.value(QStringLiteral("catalog")).toString().toUtf8(), expectedCatalog);
    QCOMPARE(exec.value(QStringLiteral("catalog_mode")).toString(), QStringLiteral("0600"));
    // The last start is the exec run.
    const QJsonObject environment = fake.records(QStringLiteral("start")).last().value(QStringLiteral("env")).toObject();
    for (const QString &name : CommandRunner::codexCredentialEnvironmentKeys())
        QVERIFY2(!environment.contains(name), qPrintable(name));
    QCOMPARE(environment.value(QStringLiteral("CODEX_CI")).toString(), QStringLiteral("1"));
    QCOMPARE(fake.leftoverFolders(), QStringList());
}

void TestCodexExec::askAnswerFailures_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("message");
    // A non-zero exit refuses even a usable answer.
    QTest::newRow("valid answer but exit 1") << readyScenario(FakeCodex::exitWith(1, QStringLiteral("A fine answer.")))
                                             << true << "Codex could not answer. Check sign-in and try again.";
    QTest::newRow("marker in answer") << readyScenario(FakeCodex::exitWith(0, QStringLiteral("Answer</s>")))
                                      << true << "The AI route returned notes that Olvane could not read.";
    QTest::newRow("not signed in")
        << QJsonObject{{QStringLiteral("login_status"), FakeCodex::exitWith(1)}} << true << "Sign in to Codex CLI with ChatGPT";
    // The tool searches only the home folder, which holds no codex, so the scenario is never used.
    QTest::newRow("not installed") << QJsonObject() << false << "Codex CLI is not installed";
}

void TestCodexExec::askAnswerFailures()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(bool, installed);
    QFETCH(QString, message);
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.writeModelCache(modelCache);
    fake.setScenario(scenario);
    const CodexTool tool = installed ? fake.tool() : CodexTool(QStringList{fake.homeFolder()});
    QCOMPARE(summaryServiceMessage([&] {
                 test::runTask(CodexAskCompletion::codexAnswer(QStringLiteral("q"), {}, {}, NoteLanguage::english, QString(),
                                                               QStringLiteral("gpt-6-sol"), tool));
             }),
             message);
    QCOMPARE(fake.leftoverFolders(), QStringList());
}

void TestCodexExec::answerValidation_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("answer");
    // "e" + combining acute is one user-perceived character made of two code units.
    const QString accented = QStringLiteral("e\u0301");
    QTest::newRow("trimmed") << " \n\nAnswer.\n" << "Answer.";
    // 5000 repeats, which are 10000 code units, are accepted unchanged; 5001 repeats are refused.
    QTest::newRow("5000 characters") << accented.repeated(5000) << accented.repeated(5000);
    QTest::newRow("5001 characters") << accented.repeated(5001) << QString();
    QTest::newRow("blank") << " \n\t" << QString();
    // Marker strings anywhere in the text refuse the answer.
    QTest::newRow("control marker") << "Fine <|im_end|>" << QString();
    QTest::newRow("metadata marker") << "x undisclosed_metadata_present y" << QString();
}

void TestCodexExec::answerValidation()
{
    QFETCH(QString, output);
    QFETCH(QString, answer);
    // An empty expected answer marks a row that must be refused.
    if (answer.isEmpty()) {
        QCOMPARE(summaryServiceMessage([&] { CodexAskCompletion::validate(output); }),
                 QStringLiteral("The AI route returned notes that Olvane could not read."));
        return;
    }
    QCOMPARE(CodexAskCompletion::validate(output), answer);
}

// A QCoreApplication without a GUI is enough; qWaitFor still spins its event loop so the
// coroutines and child processes make progress.
QTEST_GUILESS_MAIN(TestCodexExec)
#include "tst_codexexec.moc"
