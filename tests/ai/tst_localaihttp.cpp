/*
 * Exercises LocalAIHTTP::data against a scripted FakeHttpServer on loopback. Each test scripts a
 * reply per path and then runs the request in one of two ways: to completion with runTask, or in
 * the background through start. It then checks the returned LocalAIResponse, the LocalAIHTTPError
 * code, and what the server recorded. Tests that need control over time hand a FakeClock to data
 * and step it by hand, while QTRY_ macros spin the event loop so socket work can progress.
 * Together they pin down that only loopback HTTP targets are contacted, that error statuses and
 * redirects come back as plain responses, and that timeouts, cancellation, cut bodies and refused
 * connections each end the call differently.
 */
#include "FakeClock.h"
#include "FakeHttpServer.h"
#include "TaskRunner.h"

#include "ai/LocalAIHTTP.h"
#include "ai/LocalAIHTTPError.h"
#include "support/Error.h"

#include <QTest>

using namespace corvel;
using namespace corvel::test;
using namespace std::chrono_literals;

namespace {

// A call left running so the test can act while it waits.
struct Pending
{
    // Filled by the captured task when the call returns normally; error holds what it threw
    // instead.
    std::optional<LocalAIResponse> response;
    std::exception_ptr error;
    // Keeps the capturing coroutine alive. The Pending lives on the heap, so the addresses of
    // response and error handed to capture stay valid after start returns the pointer.
    QCoro::Task<> task;

    // Either outcome counts as finished; tests poll this while the event loop runs.
    bool done() const { return response.has_value() || error; }
};

// Starts the request without waiting for it, so the test can step the clock or cancel while the
// call is stuck on a stalled server.
std::unique_ptr<Pending> start(LocalAIRequest request, CancellationToken token, Clock &clock)
{
    auto pending = std::make_unique<Pending>();
    // capture writes the result or the exception into the Pending's own fields, which is why the
    // Pending must outlive the task.
    pending->task = detail::capture(LocalAIHTTP::data(std::move(request), token, clock), &pending->response, &pending->error);
    return pending;
}

// Runs the request to the end and returns the LocalAIHTTPError code it threw; any other exception
// type propagates and fails the test.
LocalAIHTTPError::Code failureCode(LocalAIRequest request)
{
    try {
        runTask(LocalAIHTTP::data(std::move(request)));
    } catch (const LocalAIHTTPError &error) {
        return error.code();
    }
    // Reached only when the call succeeded; returning other makes a test that expects a specific
    // code fail.
    return LocalAIHTTPError::Code::other;
}

} // namespace

class TestLocalAIHTTP : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A 500 comes back as an ordinary response, not as a thrown error, with its body and extra
    // headers intact.
    void sendsThePreparedRequestAndReturnsAnyStatus()
    {
        FakeHttpServer server;
        QVERIFY(server.isListening());
        ScriptedResponse failure = ScriptedResponse::json(R"({"error":{"message":"no"}})", 500);
        // A header beyond the usual ones checks that all response headers are passed through.
        failure.headers.append(qMakePair(QByteArray("X-Extra"), QByteArray("kept")));
        server.respond("/v1/chat", failure);

        LocalAIRequest request;
        // Scheme and host in capitals still count as loopback.
        request.url = QUrl(QStringLiteral("HTTP://LOCALHOST:%1/v1/chat?x=1").arg(server.port()));
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = R"({"model":"m"})";
        const LocalAIResponse response = runTask(LocalAIHTTP::data(request));

        QCOMPARE(response.statusCode, 500);
        QCOMPARE(response.body, QByteArray(R"({"error":{"message":"no"}})"));
        // Sent as X-Extra and read as x-extra, so header lookup ignores case.
        QCOMPARE(response.header("x-extra"), QByteArray("kept"));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        // The request target keeps the query string, so the URL is sent as given and not rebuilt
        // from the path alone.
        QCOMPARE(seen.target, QByteArray("/v1/chat?x=1"));
        QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
        // The body arrives byte for byte as prepared.
        QCOMPARE(seen.body, request.body);
    }

    void reachesTheIPv6Loopback()
    {
        // Binds to ::1; machines without an IPv6 loopback cannot listen, so the test is skipped
        // rather than failed.
        FakeHttpServer server(QHostAddress::LocalHostIPv6);
        if (!server.isListening())
            QSKIP("no IPv6 loopback on this machine");
        server.respond("/api/tags", ScriptedResponse::json("{}"));
        LocalAIRequest request;
        // The IPv6 literal needs brackets so its colons are not read as the port separator.
        request.url = QUrl(QStringLiteral("http://[::1]:%1/api/tags").arg(server.port()));
        QCOMPARE(runTask(LocalAIHTTP::data(request)).statusCode, 200);
    }

    // Each row is a URL pattern with %1 for the server port; every row must be refused as
    // unsupportedURL.
    void refusesAnythingButLoopbackBeforeConnecting_data()
    {
        QTest::addColumn<QString>("url");
        // The unspecified address is not loopback and is refused.
        QTest::newRow("any address") << QStringLiteral("http://0.0.0.0:%1/");
        QTest::newRow("other loopback address") << QStringLiteral("http://127.0.0.2:%1/");
        QTest::newRow("LAN address") << QStringLiteral("http://192.168.1.20:%1/");
        QTest::newRow("host name") << QStringLiteral("http://example.com:%1/");
        // The trailing dot makes a different host name, which is not accepted as localhost.
        QTest::newRow("localhost with a dot") << QStringLiteral("http://localhost.:%1/");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/");
        // The %1 sits in the query only so arg() has a place to fill; the scheme alone must cause
        // the refusal.
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd?%1");
        // An empty row leaves request.url default-constructed.
        QTest::newRow("no URL") << QString();
    }

    void refusesAnythingButLoopbackBeforeConnecting()
    {
        QFETCH(QString, url);
        FakeHttpServer server;
        server.respond("/", ScriptedResponse::json("{}"));
        LocalAIRequest request;
        if (!url.isEmpty())
            request.url = QUrl(url.arg(server.port()));
        QCOMPARE(failureCode(request), LocalAIHTTPError::Code::unsupportedURL);
        // Lets any connection attempt reach the server before counting, so a connect that slipped
        // past the check would show.
        QCoreApplication::processEvents();
        QCOMPARE(server.connectionCount(), 0);
    }

    // A 302 must be handed back to the caller as is.
    void redirectIsReturnedNotFollowed()
    {
        FakeHttpServer server;
        // The redirect target is on the same server and scripted, so following it would show up as
        // a second recorded request.
        server.respond("/v1/models", ScriptedResponse::redirect(server.url(QStringLiteral("/elsewhere")).toEncoded()));
        server.respond("/elsewhere", ScriptedResponse::json("{}"));
        LocalAIRequest request;
        request.url = server.url(QStringLiteral("/v1/models"));
        const LocalAIResponse response = runTask(LocalAIHTTP::data(request));
        QCOMPARE(response.statusCode, 302);
        // moved is the body the scripted redirect carries.
        QCOMPARE(response.body, QByteArray("moved"));
        QCOMPARE(response.header("location"), server.url(QStringLiteral("/elsewhere")).toEncoded());
        // A single recorded request proves the Location was not followed.
        QCOMPARE(server.requests().size(), 1);
    }

    void stalledServerHitsTheTimeOut()
    {
        FakeHttpServer server;
        server.respond("/slow", ScriptedResponse::stalled());
        FakeClock clock;
        LocalAIRequest request;
        request.url = server.url(QStringLiteral("/slow"));
        // The 5 s timeout is measured on FakeClock, so real time spent waiting does not count.
        request.timeout = 5s;
        auto pending = start(request, {}, clock);
        // Waits until the request has reached the server, so the call is known to be blocked on
        // the stalled reply before time moves.
        QTRY_COMPARE(server.requests().size(), 1);
        // 4999 ms is one millisecond short of the 5 s limit, so the call must still be pending.
        clock.advance(4999ms);
        // Gives any timer that fired a chance to run before checking.
        QCoreApplication::processEvents();
        QVERIFY(!pending->done());
        // The total is now 5000 ms, so reaching the limit exactly ends the call.
        clock.advance(1ms);
        QTRY_VERIFY(pending->done());
        QVERIFY(pending->error);
        // Rethrowing is the way to inspect the type and code of the stored exception.
        try {
            std::rethrow_exception(pending->error);
        } catch (const LocalAIHTTPError &error) {
            QCOMPARE(error.code(), LocalAIHTTPError::Code::timedOut);
        }
    }

    void cancellationIsThePlainCancellationError()
    {
        FakeHttpServer server;
        server.respond("/slow", ScriptedResponse::stalled());
        FakeClock clock;
        CancellationSource source;
        LocalAIRequest request;
        request.url = server.url(QStringLiteral("/slow"));
        auto pending = start(request, source.token(), clock);
        QTRY_COMPARE(server.requests().size(), 1);
        // The server stalls, so only cancellation can end the call here.
        source.cancel();
        QTRY_VERIFY(pending->done());
        // Cancellation surfaces as CancellationError itself, not wrapped in a LocalAIHTTPError.
        QVERIFY_THROWS_EXCEPTION(CancellationError, std::rethrow_exception(pending->error));

        // Already cancelled: not even the address is looked at.
        request.url = QUrl(QStringLiteral("http://example.com/"));
        // example.com would be refused as unsupportedURL if it were checked, so getting
        // CancellationError proves the token is checked first.
        QVERIFY_THROWS_EXCEPTION(CancellationError, runTask(LocalAIHTTP::data(request, source.token())));
    }

    void bodyCutShortIsATransportFailure()
    {
        // The status line and headers arrive, then the connection closes mid-body: half an
        // answer must not pass for a whole one.
        FakeHttpServer server;
        ScriptedResponse cut = ScriptedResponse::json(R"({"choices":[)");
        // The header promises 4096 bytes but only a short fragment is sent before the close.
        cut.announcedLength = 4096;
        server.respond("/v1/chat/completions", cut);
        LocalAIRequest request;
        request.url = server.url(QStringLiteral("/v1/chat/completions"));
        QCOMPARE(failureCode(request), LocalAIHTTPError::Code::connectionLost);
    }

    void closedPortIsAConnectionFailure()
    {
        // A port with nothing listening, so the connect is refused.
        const quint16 port = FakeHttpServer::closedPort();
        LocalAIRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        QCOMPARE(failureCode(request), LocalAIHTTPError::Code::cannotConnect);
    }
};

// Runs the tests under a QCoreApplication, giving the sockets an event loop without any GUI.
QTEST_GUILESS_MAIN(TestLocalAIHTTP)
#include "tst_localaihttp.moc"
