/*
 * Tests the helper's proxy mode. Each test starts a FrameServer at a socket path, runs the helper
 * with newline-separated JSON-RPC input, then compares standard output with what the server
 * received. A request with a method is sent as one length-framed message on its own connection,
 * and the reply is copied to output. When the socket cannot be used, an error object is written
 * for each request that has an id. Further tests pin the request and reply size limits, the
 * longest socket path, how the path comes from the archive root and runtime folder, and that a
 * listener owned by another user receives nothing.
 */
#include "FrameServer.h"
#include "HelperRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The error line expected for id 7 when no server answers; members appear in the order error, id,
// jsonrpc.
const QByteArray unavailable7 = "{\"error\":{\"code\":-32603,\"message\":\"Open Olvane: its local MCP server is unavailable. "
                                "No archive data returned.\"},\"id\":7,\"jsonrpc\":\"2.0\"}\n";

// Forwarded byte for byte: odd spacing, key order and the escaped slash must survive.
const QByteArray requestLine = "{ \"method\" : \"tools/list\", \"id\":7,\"params\":{\"p\":\"a\\/b\"} }";

// The socket path is given directly through the override variable, which skips any derivation from
// the archive root.
HelperRun runProxy(const QByteArray &input, const QByteArray &socketPath)
{
    QProcessEnvironment environment = helperEnvironment();
    environment.insert(QStringLiteral("OLVANE_MCP_APP_SOCKET"), QString::fromUtf8(socketPath));
    return runHelper({}, input, environment);
}

// A request line of exactly `size` bytes.
QByteArray paddedRequest(qsizetype size)
{
    const QByteArray head = "{\"id\":7,\"method\":\"tools/list\",\"pad\":\"";
    const QByteArray tail = "\"}";
    // The padding is whatever is left after the head and tail, so paddedRequest(65536) returns
    // exactly 65536 bytes.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

} // namespace

class TestMcpProxy : public QObject
{
    Q_OBJECT

private slots:
    void forwardsRequestAndCopiesReply_data();
    void forwardsRequestAndCopiesReply();
    void answersUnavailableWithoutAnApplication();
    void forwardsOnlyRequestsOneConnectionEach();
    void limitsTheRequestSize();
    void acceptsTheLargestReply();
    void limitsThePathLength();
    void derivesTheSocketPathFromTheArchiveRoot();
    void fallsBackToThePrivateBaseForTheSocket_data();
    void fallsBackToThePrivateBaseForTheSocket();
    void rejectsAServerOfAnotherUser();

private:
    QTemporaryDir dir;
    // One test object serves all functions, so each test re-binds app.sock; FrameServer unlinks it
    // on destruction.
    QByteArray socketPath() const { return dir.filePath(QStringLiteral("app.sock")).toUtf8(); }
};

void TestMcpProxy::forwardsRequestAndCopiesReply_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("output");

    const QByteArray json = "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{\"x\":\"a\\/b\"}}";
    QTest::newRow("reply with line feed") << int(FrameServer::Answer::Reply) << json + '\n' << json + '\n';
    // A missing final line feed is added to the reply.
    QTest::newRow("reply without line feed") << int(FrameServer::Answer::Reply) << json << json + '\n';
    // A carriage return and an inner line feed pass unchanged; only a final line feed is appended.
    QTest::newRow("reply of several lines kept as sent")
        << int(FrameServer::Answer::Reply) << QByteArray("a\r\nb") << QByteArray("a\r\nb\n");
    // An empty reply produces no output, not even a line feed.
    QTest::newRow("empty reply") << int(FrameServer::Answer::Reply) << QByteArray() << QByteArray();
    QTest::newRow("closed without reply") << int(FrameServer::Answer::CloseWithoutReply) << QByteArray() << unavailable7;
    // A header over the limit gives the unavailable error, even though reply bytes follow it.
    QTest::newRow("oversized reply header") << int(FrameServer::Answer::OversizedHeader) << json << unavailable7;
}

void TestMcpProxy::forwardsRequestAndCopiesReply()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, output);

    const FrameServer server(socketPath(), FrameServer::Answer(answer), reply);
    QVERIFY(server.isListening());
    // The server must receive requestLine without the "\r\n": the line ending is stripped and
    // everything else is sent byte for byte.
    const HelperRun run = runProxy(requestLine + "\r\n", socketPath());
    // Even runs that end in the unavailable error must exit 0 with nothing on standard error.
    VERIFY_CLEAN(run);
    QCOMPARE(run.out, output);
    QCOMPARE(server.requests(), QList<QByteArray>{requestLine});
}

void TestMcpProxy::answersUnavailableWithoutAnApplication()
{
    // Nothing listens at the path; a stale socket file is no better than none.
    const QByteArray stale = dir.filePath(QStringLiteral("stale.sock")).toUtf8();
    {
        // Leaving this scope destroys the server, so nothing listens at this path afterwards.
        const FrameServer crashed(stale);
        QVERIFY(crashed.isListening());
    }
    for (const QByteArray &path : {socketPath(), stale}) {
        // The notification has no id and gets no error line. The last line has no final line feed,
        // and its string id "x/y" comes back as "x\/y".
        const HelperRun run = runProxy("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/list\"}\n"
                                       "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                                       "{\"id\":\"x/y\",\"method\":\"initialize\"}",
                                       path);
        VERIFY_CLEAN(run);
        QCOMPARE(run.out, unavailable7
                     + "{\"error\":{\"code\":-32603,\"message\":\"Open Olvane: its local MCP server is unavailable. "
                       "No archive data returned.\"},\"id\":\"x\\/y\",\"jsonrpc\":\"2.0\"}\n");
    }
}

void TestMcpProxy::forwardsOnlyRequestsOneConnectionEach()
{
    const FrameServer server(socketPath(), FrameServer::Answer::Reply, "ok\n");
    QVERIFY(server.isListening());
    // The blank lines, the array, the object without a method, the null method and the non-JSON
    // line are all skipped. The duplicate id 1 and the request without an id are both forwarded.
    const HelperRun run = runProxy("\n  \n[1]\n{\"id\":1}\n{\"id\":2,\"method\":null}\nnot json\n"
                                   "{\"id\":1,\"method\":\"a\"}\n{\"method\":\"b\"}\n{\"id\":3,\"method\":\"c\"}\n",
                                   socketPath());
    VERIFY_CLEAN(run);
    QCOMPARE(run.out, QByteArray("ok\nok\nok\n"));
    QCOMPARE(server.requests(), (QList<QByteArray>{"{\"id\":1,\"method\":\"a\"}", "{\"method\":\"b\"}",
                                                   "{\"id\":3,\"method\":\"c\"}"}));
    // Three forwarded requests give three connections, one each.
    QCOMPARE(server.connections(), 3);
}

void TestMcpProxy::limitsTheRequestSize()
{
    const FrameServer server(socketPath(), FrameServer::Answer::Reply, "ok\n");
    QVERIFY(server.isListening());
    // Line length is counted without its line feed: 65536 bytes pass and 65537 do not.
    const QByteArray largest = paddedRequest(65536);
    const HelperRun run = runProxy(largest + '\n' + paddedRequest(65537) + '\n', socketPath());
    VERIFY_CLEAN(run);
    // The oversized request carries id 7 as well, so it gets unavailable7 in place of a reply.
    QCOMPARE(run.out, "ok\n" + unavailable7);
    QCOMPARE(server.requests(), QList<QByteArray>{largest});
    QCOMPARE(server.connections(), 1); // the oversized request never opened a connection
}

void TestMcpProxy::acceptsTheLargestReply()
{
    // 8388607 bytes plus the line feed make 8388608, one less than the 8388609 that the
    // OversizedHeader test shows is refused.
    const QByteArray reply = QByteArray(8388607, 'r') + '\n';
    const FrameServer server(socketPath(), FrameServer::Answer::Reply, reply);
    QVERIFY(server.isListening());
    const HelperRun run = runProxy(requestLine + '\n', socketPath());
    VERIFY_CLEAN(run);
    QCOMPARE(run.out.size(), reply.size());
    QVERIFY(run.out == reply);
}

void TestMcpProxy::limitsThePathLength()
{
    // The path, not counting its terminating NUL, may take at most 103 bytes.
    const QString base = dir.path() + QStringLiteral("/");
    for (const int length : {103, 104}) {
        // The padding is computed so the UTF-8 path comes out at exactly the given length, which
        // the next line checks.
        const QByteArray path = (base + QString(length - base.size(), QLatin1Char('p'))).toUtf8();
        QCOMPARE(path.size(), length);
        const FrameServer server(path, FrameServer::Answer::Reply, "ok\n");
        QVERIFY(server.isListening());
        const HelperRun run = runProxy(requestLine + '\n', path);
        VERIFY_CLEAN(run);
        QCOMPARE(run.out, length == 103 ? QByteArray("ok\n") : unavailable7);
        // The server listens at the 104-byte path too, but the helper refuses the path and never
        // connects.
        QCOMPARE(server.connections(), length == 103 ? 1 : 0);
    }
}

void TestMcpProxy::derivesTheSocketPathFromTheArchiveRoot()
{
    const QTemporaryDir runtime;
    const QString root = runtime.path() + QStringLiteral("/archive");
    // The expected name is the fixed prefix, the effective uid, a dash, 16 hex digits from the
    // first 8 bytes of the SHA-256 of the root, and ".sock".
    const QByteArray digest = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).left(8).toHex();
    const QByteArray expected = runtime.path().toUtf8() + "/olvane-mcp-" + QByteArray::number(geteuid()) + '-' + digest + ".sock";
    const FrameServer server(expected, FrameServer::Answer::Reply, "ok\n");
    QVERIFY(server.isListening());

    QProcessEnvironment environment = helperEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // "." and ".." components and a trailing slash do not change the name; a relative root is
    // taken from the working folder.
    const QStringList spellings{root, runtime.path() + QStringLiteral("/other/.././archive/"), QStringLiteral("archive")};
    for (const QString &spelling : spellings) {
        environment.insert(QStringLiteral("CORVEL_LIBRARY"), spelling);
        // Running in the runtime folder makes the relative spelling "archive" resolve to root.
        const HelperRun run = runHelper({}, requestLine + '\n', environment, runtime.path());
        VERIFY_CLEAN(run);
        QCOMPARE(run.out, QByteArray("ok\n"));
    }
    // Every spelling reached the same socket, one connection each.
    QCOMPARE(server.connections(), spellings.size());

    // Another archive is another socket; and a set but empty override is used as it is.
    environment.insert(QStringLiteral("CORVEL_LIBRARY"), runtime.path() + QStringLiteral("/archive2"));
    // A different root gives a different digest, so no server is found.
    QCOMPARE(runHelper({}, requestLine + '\n', environment).out, unavailable7);
    environment.insert(QStringLiteral("CORVEL_LIBRARY"), root);
    // An empty override is used as the socket path rather than falling back to derivation, so the
    // helper reports unavailable.
    environment.insert(QStringLiteral("OLVANE_MCP_APP_SOCKET"), QString());
    QCOMPARE(runHelper({}, requestLine + '\n', environment).out, unavailable7);
    // Neither of the last two runs reached the server.
    QCOMPARE(server.connections(), spellings.size());
}

void TestMcpProxy::fallsBackToThePrivateBaseForTheSocket_data()
{
    QTest::addColumn<QString>("runtime"); // "unset" leaves XDG_RUNTIME_DIR out
    QTest::newRow("unset") << QStringLiteral("unset");
    QTest::newRow("empty") << QString();
    QTest::newRow("relative") << QStringLiteral("run");
    QTest::newRow("no such folder") << QStringLiteral("/nonexistent-runtime-folder");
}

void TestMcpProxy::fallsBackToThePrivateBaseForTheSocket()
{
    QFETCH(QString, runtime);

    // Without a usable runtime folder the socket lives in the per-user base the application
    // also keeps its temporary folders in.
    const QByteArray base = "/tmp/corvel-" + QByteArray::number(geteuid());
    // EEXIST is accepted, because an earlier run may already have made the base.
    if (mkdir(base.constData(), 0700) != 0 && errno != EEXIST)
        QSKIP("cannot make the private base");
    struct stat info {};
    // lstat does not follow a symbolic link, so only a real folder owned by this user is used.
    if (lstat(base.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        QSKIP("the private base is not a folder of ours");

    const QTemporaryDir work;
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("run"))); // a relative "run" exists, yet does not count
    const QString root = work.path() + QStringLiteral("/archive");
    const QByteArray digest = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).left(8).toHex();
    const FrameServer server(base + "/olvane-mcp-" + QByteArray::number(geteuid()) + '-' + digest + ".sock",
                             FrameServer::Answer::Reply, "ok\n");
    QVERIFY(server.isListening());

    QProcessEnvironment environment = helperEnvironment();
    environment.insert(QStringLiteral("CORVEL_LIBRARY"), root);
    // Removing first means the "unset" row carries no XDG_RUNTIME_DIR inherited from the test's
    // own environment.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime != QLatin1String("unset"))
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The working folder holds a real "run" subfolder, yet the relative value still leads to the
    // per-user base.
    const HelperRun run = runHelper({}, requestLine + '\n', environment, work.path());
    VERIFY_CLEAN(run);
    QCOMPARE(run.out, QByteArray("ok\n"));
    QCOMPARE(server.connections(), 1);
}

void TestMcpProxy::rejectsAServerOfAnotherUser()
{
    // Switching the child to another user needs root.
    if (geteuid() != 0)
        QSKIP("needs root to run a listener under another user");

    // A listener planted by another account: the helper must hang up before sending anything.
    QTemporaryDir shared;
    // The folder is opened to all users so the child can create its socket there after dropping to
    // uid 65534.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                    | QFileDevice::ExeOther));
    const QByteArray path = shared.filePath(QStringLiteral("planted.sock")).toUtf8();
    int ready[2], report[2];
    // ready tells the parent whether the listener came up; report carries the number of bytes the
    // listener read.
    QVERIFY(pipe(ready) == 0 && pipe(report) == 0);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only plain system calls from here on: this is a copy of a running test process.
        char ok = 0;
        // setgid comes first, because after setuid drops root the group could no longer be
        // changed.
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address;
            memset(&address, 0, sizeof address);
            address.sun_family = AF_UNIX;
            memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
            if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(fd, 1) == 0) {
                ok = 1;
                (void)!write(ready[1], &ok, 1);
                const int client = accept(fd, nullptr, nullptr);
                char buffer[256];
                long total = 0;
                // Reads until the helper hangs up; a total of 0 proves it sent nothing.
                for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;)
                    total += n;
                (void)!write(report[1], &total, sizeof total);
                _exit(0);
            }
        }
        (void)!write(ready[1], &ok, 1);
        _exit(1);
    }
    // With the parent's write ends closed, a child that dies early gives end of file instead of a
    // blocked read.
    close(ready[1]);
    close(report[1]);
    char ok = 0;
    // Blocks until the child reports that it is listening, or that it failed.
    QCOMPARE(read(ready[0], &ok, 1), ssize_t(1));
    QCOMPARE(ok, char(1));

    const HelperRun run = runProxy(requestLine + '\n', path);
    long received = -1;
    // The child writes its total only after the helper hangs up, which has happened once runProxy
    // returns.
    const bool reported = read(report[0], &received, sizeof received) == sizeof received;
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(report[0]);

    VERIFY_CLEAN(run);
    // The helper treats the refused listener as unavailable and writes the error for id 7.
    QCOMPARE(run.out, unavailable7);
    QVERIFY(reported);
    QCOMPARE(received, 0L);
}

QTEST_GUILESS_MAIN(TestMcpProxy)
#include "tst_mcp_proxy.moc"
