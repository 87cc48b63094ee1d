/*
 * Tests the app-server sign-in and the readiness sign-in against FakeCodex scenarios. These
 * scenarios reply to account/login/start and then send account/login/completed notifications. The
 * signIn coroutine logs the URL and code callbacks in order into an Outcome and classifies the end
 * as cancelled, failed with a message, or succeeded with an empty failure. flows is table-driven
 * over URL checks, malformed replies and completion results. Other tests check the exact requests
 * and child environment, the 300 s time limit on a FakeClock, that a cancel after the time limit
 * still kills the child, and how ProviderReadinessService turns sign-in results into readiness
 * messages.
 */
#include "FakeClock.h"
#include "FakeCodex.h"
#include "TaskRunner.h"

#include "ai/CodexAppServerLogin.h"
#include "ai/CodexLoginError.h"
#include "ai/CommandRunner.h"
#include "ai/ProviderReadinessService.h"

#include <QJsonDocument>
#include <QTest>

#include <signal.h>

using namespace corvel;
using namespace std::chrono_literals;

namespace {

// Invalid text gives an empty object, since QJsonDocument::fromJson returns a null document.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonObject startReply(const char *result)
{
    return {{QStringLiteral("id"), QStringLiteral("$ID")}, {QStringLiteral("result"), json(result)}};
}

// A notification has no id; the test data relies on loginId to tie it to a start.
QJsonObject completed(const char *params)
{
    return {{QStringLiteral("method"), QStringLiteral("account/login/completed")}, {QStringLiteral("params"), json(params)}};
}

// The extra keys are copied first and the start replies are inserted last, so extra cannot replace
// them. Callers use extra for initialize, close_after and login_status.
QJsonObject loginScenario(const QJsonArray &startReplies, const QJsonObject &extra = {})
{
    QJsonObject appServer = extra;
    appServer.insert(QStringLiteral("account/login/start"), startReplies);
    return {{QStringLiteral("app_server"), appServer}};
}

// The host is in capitals and the loginId is L1. The expected url event shows the host lowercased,
// as QUrl normalizes hosts.
const char *browserStart = R"({"type":"chatgpt","authUrl":"https://CHATGPT.com/auth/authorize?state=1","loginId":"L1"})";
// The device-code start carries both a verification address and a user code, with loginId L2.
const char *deviceStart =
    R"({"type":"chatgptDeviceCode","verificationUrl":"https://auth.openai.com/codex/device","userCode":"ABCD-1234","loginId":"L2"})";

// Runs one sign-in and keeps what happened: the callbacks in order and the outcome.
struct Outcome
{
    // Each entry is "url " or "code " followed by the value, in the order the callbacks fired.
    QStringList events;
    QString failure;
    bool cancelled = false;
    // Set on every path, including cancellation and failure, so tests can wait for the end.
    bool done = false;
};

// The executable is taken by value so the coroutine frame holds its own copy. The clock and
// outcome are references that must outlive the task. CancellationError is caught before Error so a
// cancel is not logged as a failure.
QCoro::Task<> signIn(QString executable, bool deviceCode, CancellationToken token, Clock &clock, Outcome &outcome)
{
    try {
        co_await CodexAppServerLogin::start(
            executable, deviceCode, 300s, [&outcome](const QUrl &url) { outcome.events << QStringLiteral("url ") + url.toString(); },
            [&outcome](const QString &code) { outcome.events << QStringLiteral("code ") + code; }, token, clock);
    } catch (const CancellationError &) {
        outcome.cancelled = true;
    } catch (const Error &error) {
        outcome.failure = error.userMessage();
    }
    outcome.done = true;
}

} // namespace

class TestCodexSignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void flows_data();
    void flows();
    void browserFlowSpeaksTheProtocol();
    void timesOutAfterLimit();
    void cancelEndsChildEvenAfterTimeout();
    void readinessAfterSignIn_data();
    void readinessAfterSignIn();
    void readinessSignInGivesUpAfterFiveMinutes();

private:
    // Shared by the tests that do not make their own clock; cleanup checks that it has no pending
    // sleepers between tests.
    test::FakeClock m_clock;
};

void TestCodexSignIn::initTestCase()
{
    for (const QString &name : CommandRunner::codexCredentialEnvironmentKeys())
        qputenv(name.toUtf8().constData(), "secret");
}

// A stopped time-out leaves the clock on the next turn of the event loop; let it go.
void TestCodexSignIn::cleanup()
{
    // Waits until no time-out is still parked on the shared clock, then gives the event loop one
    // more turn.
    QVERIFY(QTest::qWaitFor([this] { return m_clock.pendingSleepers() == 0; }, 60'000));
    QCoreApplication::processEvents();
}

void TestCodexSignIn::flows_data()
{
    QTest::addColumn<bool>("deviceCode");
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("failure");

    const QString badUrl = QStringLiteral("Codex did not return an official ChatGPT sign-in URL.");
    const QString unreadable = QStringLiteral("Codex returned an unreadable sign-in response.");
    // A completion for another login id and an unrelated notification come before the real
    // completion, and both must be ignored.
    const QJsonObject otherLogin = completed(R"({"loginId":"someone-else","success":true})");
    const QJsonObject otherMethod{{QStringLiteral("method"), QStringLiteral("account/updated")}, {QStringLiteral("params"), QJsonObject()}};

    QTest::newRow("browser, host in capitals, other messages skipped")
        << false << loginScenario({startReply(browserStart), otherLogin, otherMethod, completed(R"({"loginId":"L1","success":true})")})
        << QStringList{QStringLiteral("url https://chatgpt.com/auth/authorize?state=1")} << QString();
    // The device flow reports the code before the address.
    QTest::newRow("device code before address")
        << true << loginScenario({startReply(deviceStart), completed(R"({"loginId":"L2","success":true})")})
        << QStringList{QStringLiteral("code ABCD-1234"), QStringLiteral("url https://auth.openai.com/codex/device")} << QString();
    // Plain http, "HTTPS" written in capitals, a host that only begins with the official name, and
    // a browser start that gives only verificationUrl are all refused with the same URL message.
    QTest::newRow("http refused")
        << false << loginScenario({startReply(R"({"type":"chatgpt","authUrl":"http://chatgpt.com/auth","loginId":"L1"})")})
        << QStringList() << badUrl;
    QTest::newRow("HTTPS in capitals refused")
        << false << loginScenario({startReply(R"({"type":"chatgpt","authUrl":"HTTPS://chatgpt.com/auth","loginId":"L1"})")})
        << QStringList() << badUrl;
    QTest::newRow("unofficial host")
        << false << loginScenario({startReply(R"({"type":"chatgpt","authUrl":"https://chatgpt.com.example.net/","loginId":"L1"})")})
        << QStringList() << badUrl;
    QTest::newRow("chatgpt type with verificationUrl only")
        << false << loginScenario({startReply(R"({"type":"chatgpt","verificationUrl":"https://chatgpt.com/x","loginId":"L1"})")})
        << QStringList() << badUrl;
    // A missing loginId and an empty userCode in the device flow are both reported as unreadable.
    QTest::newRow("no login id") << false << loginScenario({startReply(R"({"type":"chatgpt","authUrl":"https://chatgpt.com/a"})")})
                                 << QStringList() << unreadable;
    QTest::newRow("device flow without code")
        << true
        << loginScenario({startReply(R"({"type":"chatgptDeviceCode","verificationUrl":"https://auth.openai.com/d","userCode":"","loginId":"L"})")})
        << QStringList() << unreadable;
    // A failed completion passes its error text through, while a completion with no success field
    // gets a generic message. The URL was handed out before either.
    QTest::newRow("completion with error")
        << false << loginScenario({startReply(browserStart), completed(R"({"loginId":"L1","success":false,"error":"Access denied"})")})
        << QStringList{QStringLiteral("url https://chatgpt.com/auth/authorize?state=1")} << "Access denied";
    QTest::newRow("completion without success")
        << false << loginScenario({startReply(browserStart), completed(R"({"loginId":"L1"})")})
        << QStringList{QStringLiteral("url https://chatgpt.com/auth/authorize?state=1")} << "ChatGPT sign-in failed.";
    // A start error passes its own message through when it has one; otherwise a generic sign-in
    // failure is reported.
    QTest::newRow("start error with message")
        << false << loginScenario({json(R"({"id":1,"error":{"message":"Login is disabled"}})")}) << QStringList() << "Login is disabled";
    QTest::newRow("start error without message")
        << false << loginScenario({json(R"({"id":1,"error":{"code":5}})")}) << QStringList() << "Codex sign-in failed.";
    QTest::newRow("initialize error")
        << false
        << loginScenario({}, {{QStringLiteral("initialize"), QJsonArray{json(R"({"id":0,"error":{"code":1}})")}}})
        << QStringList() << "Codex initialization failed.";
    // A lone line feed fails JSON parsing, and the parser's own message reaches the user.
    QTest::newRow("empty line is not JSON")
        << false << loginScenario({QJsonObject{{QStringLiteral("raw"), QStringLiteral("\n")}}}) << QStringList()
        << "The data could not be read because it is not in the correct format.";
    // 1,048,576 bytes with no line feed is reported as unreadable here, while the model catalog
    // reports the same input as too large.
    QTest::newRow("over 1,048,575 bytes without a line feed")
        << false << loginScenario({QJsonObject{{QStringLiteral("raw"), QString(1'048'576, QLatin1Char('x'))}}})
        << QStringList() << unreadable;
    QTest::newRow("line not an object")
        << false << loginScenario({QJsonObject{{QStringLiteral("raw"), QStringLiteral("[1]\n")}}}) << QStringList() << unreadable;
    // The URL was handed out before the fake closed the connection after the start reply.
    QTest::newRow("tool closes the connection")
        << false << loginScenario({startReply(browserStart)}, {{QStringLiteral("close_after"), QStringLiteral("account/login/start")}})
        << QStringList{QStringLiteral("url https://chatgpt.com/auth/authorize?state=1")}
        << "Codex closed the sign-in connection. Try again or use codex login in Terminal.";
}

void TestCodexSignIn::flows()
{
    QFETCH(bool, deviceCode);
    QFETCH(QJsonObject, scenario);
    QFETCH(QStringList, events);
    QFETCH(QString, failure);

    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.setScenario(scenario);
    Outcome outcome;
    // The fake must be valid for locate() to be dereferenced; the empty token means no
    // cancellation.
    test::runTask(signIn(*fake.tool().locate(), deviceCode, {}, m_clock, outcome));
    QCOMPARE(outcome.failure, failure);
    QCOMPARE(outcome.events, events);
    // Whatever the outcome, the child is gone: it ended itself or was asked to.
    const QList<QJsonObject> records = fake.records();
    // The last record the fake writes shows how the child ended, whether it exited itself or was
    // terminated.
    const QString last = records.last().value(QStringLiteral("event")).toString();
    QVERIFY2(last == QLatin1String("terminated") || last == QLatin1String("exit"), qPrintable(last));
}

void TestCodexSignIn::browserFlowSpeaksTheProtocol()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    // Uses the device-code start and its matching completion.
    fake.setScenario(loginScenario({startReply(deviceStart), completed(R"({"loginId":"L2","success":true})")}));
    Outcome outcome;
    test::runTask(signIn(*fake.tool().locate(), true, {}, m_clock, outcome));
    QVERIFY(outcome.failure.isEmpty());

    QCOMPARE(fake.invocations(),
             (QList<QStringList>{{QStringLiteral("app-server"), QStringLiteral("--listen"), QStringLiteral("stdio://")}}));
    // The start request carries only the flow type, here the device-code one.
    const QJsonArray expected{
        json(R"({"id":0,"method":"initialize","params":{"clientInfo":{"name":"olvane","title":"Olvane","version":"0.1.0"}}})"),
        json(R"({"method":"initialized","params":{}})"),
        json(R"({"id":1,"method":"account/login/start","params":{"type":"chatgptDeviceCode"}})"),
    };
    QCOMPARE(fake.received(), expected);
    // As in the catalog test, credentials are removed from the child's environment, NO_COLOR is 1,
    // PATH and TERM are inherited, and CODEX_CI is absent.
    const QJsonObject environment = fake.records(QStringLiteral("start")).value(0).value(QStringLiteral("env")).toObject();
    for (const QString &name : CommandRunner::codexCredentialEnvironmentKeys())
        QVERIFY2(!environment.contains(name), qPrintable(name));
    QCOMPARE(environment.value(QStringLiteral("NO_COLOR")).toString(), QStringLiteral("1"));
    QCOMPARE(environment.value(QStringLiteral("PATH")).toString(), qEnvironmentVariable("PATH"));
    QCOMPARE(environment.value(QStringLiteral("TERM")).toString(), qEnvironmentVariable("TERM"));
    QVERIFY(!environment.contains(QStringLiteral("CODEX_CI")));
}

void TestCodexSignIn::timesOutAfterLimit()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.setScenario(loginScenario({startReply(browserStart)}));
    test::FakeClock clock;
    Outcome outcome;
    QCoro::Task<> task = signIn(*fake.tool().locate(), false, {}, clock, outcome);
    // The user is "in the browser": the address was handed out, no completion comes.
    QVERIFY(QTest::qWaitFor([&] { return !outcome.events.isEmpty(); }, 60'000));
    // At 299,999 ms the sign-in is still waiting for the user.
    clock.advance(299'999ms);
    QCoreApplication::processEvents();
    QVERIFY(!outcome.done);
    // The last millisecond reaches the 300 s limit passed by signIn, which ends with the time-out
    // message and one termination.
    clock.advance(1ms);
    QVERIFY(QTest::qWaitFor([&] { return outcome.done; }, 60'000));
    QCOMPARE(outcome.failure, QStringLiteral("ChatGPT sign-in timed out. Try a fresh browser sign-in or use a one-time code."));
    QCOMPARE(fake.records(QStringLiteral("terminated")).size(), 1);
}

void TestCodexSignIn::cancelEndsChildEvenAfterTimeout()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.setScenario(loginScenario({startReply(browserStart)}));
    test::FakeClock clock;
    CancellationSource source;
    Outcome outcome;
    QCoro::Task<> task = signIn(*fake.tool().locate(), false, source.token(), clock, outcome);
    QVERIFY(QTest::qWaitFor([&] { return !outcome.events.isEmpty(); }, 60'000));
    // The clock reaches the limit, but the cancel comes before the event loop runs, so the outcome
    // must be a cancel, not a time-out.
    clock.advance(300s);
    source.cancel();
    QVERIFY(QTest::qWaitFor([&] { return outcome.done; }, 60'000));
    QVERIFY(outcome.cancelled);
    QCOMPARE(fake.records(QStringLiteral("terminated")).size(), 1);
    const qint64 pid = fake.records(QStringLiteral("start")).value(0).value(QStringLiteral("pid")).toInteger();
    QVERIFY(pid > 0);
    // kill with signal 0 sends nothing and only reports whether the process can be reached; a
    // nonzero result means the child is gone.
    QVERIFY2(::kill(pid_t(pid), 0) != 0, "the sign-in child outlived the sign-in");
}

void TestCodexSignIn::readinessAfterSignIn_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("message");

    // A successful completion, with the default login status.
    const QJsonObject success = loginScenario({startReply(browserStart), completed(R"({"loginId":"L1","success":true})")});
    QJsonObject failed = loginScenario({startReply(browserStart), completed(R"({"loginId":"L1","success":false,"error":"Nope"})")});
    // The same failure, but the login status check exits with 1 and "Not logged in".
    QJsonObject failedSignedOut = failed;
    failedSignedOut.insert(QStringLiteral("login_status"), FakeCodex::exitWith(1, QStringLiteral("Not logged in")));

    QTest::newRow("completed") << success << true << false << true << "Ready · ChatGPT sign-in · text only";
    // A failed sign-in still counts as ready when the earlier login is valid.
    QTest::newRow("failed, earlier login valid")
        << failed << true << false << true << "Ready · existing ChatGPT connection · reconnect did not finish";
    // When the status check also says signed out, the message is "did not finish: " followed by
    // the completion's error.
    QTest::newRow("failed, signed out") << failedSignedOut << true << false << false << "ChatGPT sign-in did not finish: Nope";
    // onUrl cancels at the moment the address is handed out, and no completion is scripted.
    QTest::newRow("cancelled while signed in") << loginScenario({startReply(browserStart)}) << true << true << false
                                               << "ChatGPT sign-in was canceled.";
    QTest::newRow("not installed") << success << false << false << false
                                   << "Codex CLI is not installed. Install it before signing in.";
}

void TestCodexSignIn::readinessAfterSignIn()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(bool, installed);
    QFETCH(bool, cancel);
    QFETCH(bool, ready);
    QFETCH(QString, message);

    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.setScenario(scenario);
    CancellationSource source;
    // Cancels from inside the URL callback, only in the row that asks for it.
    const auto onUrl = [&source, cancel](const QUrl &) {
        if (cancel)
            source.cancel();
    };
    // A tool built from just the home folder is expected to find no executable, which gives the
    // not-installed row.
    const CodexTool tool = installed ? fake.tool() : CodexTool(QStringList{fake.homeFolder()});
    const ProviderReadiness readiness = test::runTask(
        ProviderReadinessService::signInWithChatGPT(false, onUrl, {}, tool, source.token(), m_clock));
    // The whole readiness value is compared, not only the ready flag.
    QCOMPARE(readiness, (ProviderReadiness{ready, message, {}, std::nullopt}));
    if (!installed)
        QVERIFY(fake.records().isEmpty());
}

// The settings' sign-in waits five minutes for the user, then ends the child and says why.
void TestCodexSignIn::readinessSignInGivesUpAfterFiveMinutes()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    // The signed-out status check makes the time-out end in a not-ready result.
    QJsonObject scenario = loginScenario({startReply(browserStart)});
    scenario.insert(QStringLiteral("login_status"), FakeCodex::exitWith(1, QStringLiteral("Not logged in")));
    fake.setScenario(scenario);
    test::FakeClock clock;
    bool handedOut = false;
    std::optional<ProviderReadiness> readiness;
    auto signInTask = [](CodexTool tool, Clock &clock, bool &handedOut,
                         std::optional<ProviderReadiness> &readiness) -> QCoro::Task<> {
        readiness = co_await ProviderReadinessService::signInWithChatGPT(
            false, [&handedOut](const QUrl &) { handedOut = true; }, {}, tool, {}, clock);
    };
    QCoro::Task<> task = signInTask(fake.tool(), clock, handedOut, readiness);
    QVERIFY(QTest::qWaitFor([&] { return handedOut; }, 60'000));
    clock.advance(299'999ms);
    QCoreApplication::processEvents();
    QVERIFY(!readiness);
    // Before the limit, the child has not been terminated.
    QVERIFY(fake.records(QStringLiteral("terminated")).isEmpty());
    clock.advance(1ms);
    QVERIFY(QTest::qWaitFor([&] { return readiness.has_value(); }, 60'000));
    // The readiness message wraps the sign-in time-out text after "did not finish: ".
    QCOMPARE(*readiness,
             (ProviderReadiness{false,
                                QStringLiteral("ChatGPT sign-in did not finish: ChatGPT sign-in timed out. "
                                               "Try a fresh browser sign-in or use a one-time code."),
                                {}, std::nullopt}));
    QCOMPARE(fake.records(QStringLiteral("terminated")).size(), 1);
}

QTEST_GUILESS_MAIN(TestCodexSignIn)
#include "tst_codexsignin.moc"
