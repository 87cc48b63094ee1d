// Runs inside tests/support/with-keyring.sh: a private D-Bus session with gnome-keyring.
#include "FakeHttpServer.h"
#include "TaskRunner.h"

#include "ai/OpenRouterError.h"
#include "ai/OpenRouterKeyStore.h"
#include "ai/OpenRouterService.h"
#include "ai/ProviderReadinessService.h"

#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTest>

using namespace corvel;

namespace {

// What an independent Secret Service client finds under the key's attributes.
QStringList keyringItems()
{
    // Searches with --all so every matching item is listed, not just the first, and --unlock so a
    // locked collection is opened first; the server and user attributes come from
    // OpenRouterKeyStore, so the query matches what the store writes.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"), QStringLiteral("server"),
                OpenRouterKeyStore::service(), QStringLiteral("user"), OpenRouterKeyStore::account()});
    // Blocks until the tool exits so its whole output can be read at once; the exit code is not
    // checked, and only the printed lines count.
    tool.waitForFinished();
    QStringList secrets;
    // Each item prints its secret on a line starting "secret = "; mid(9) drops exactly those nine
    // characters, so "secret = sk-or-first-key" yields "sk-or-first-key". There is one entry per
    // stored item, so callers can check both the value and the count.
    for (const QString &line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("secret = ")))
            secrets << line.mid(9);
    return secrets;
}

// Walks every regular file under $HOME, hidden ones and subdirectories included, and returns true
// at the first whose whole contents contain needle; files that cannot be opened are skipped rather
// than failing the check.
bool anyFileUnderHomeContains(const QByteArray &needle)
{
    QDirIterator files(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            return true;
    }
    return false;
}

} // namespace

// The slots run in declaration order against one shared session keyring, so each test removes the
// key at its start or end to leave a known state for the next.
class TestOpenRouterKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void savesLoadsUpdatesAndRemoves();
    void blankKeyLeavesStoredKey();
    void storedKeyIsSentAndMakesTheRouteReady();
};

void TestOpenRouterKeyring::initTestCase()
{
    // Stops the suite early when no session bus is set, because every later test needs the Secret
    // Service over D-Bus.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run this suite through with-keyring.sh");
}

void TestOpenRouterKeyring::savesLoadsUpdatesAndRemoves()
{
    // Clears any key left by an earlier run so that the first load starts from nothing.
    test::runTask(OpenRouterKeyStore::remove());
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::nullopt);

    // Surrounding whitespace is trimmed before storing: both the load and the raw keyring item
    // give "sk-or-first-key".
    test::runTask(OpenRouterKeyStore::save(QStringLiteral("  sk-or-first-key\n")));
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::optional<QString>(QStringLiteral("sk-or-first-key")));
    QCOMPARE(keyringItems(), QStringList{QStringLiteral("sk-or-first-key")});

    // Saving again replaces the item instead of adding a second one, which is why keyringItems
    // must return exactly one entry.
    test::runTask(OpenRouterKeyStore::save(QStringLiteral("sk-or-second-key")));
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::optional<QString>(QStringLiteral("sk-or-second-key")));
    QCOMPARE(keyringItems(), QStringList{QStringLiteral("sk-or-second-key")});
    // gnome-keyring keeps its file encrypted; nothing of ours may write the key in clear.
    QVERIFY(!anyFileUnderHomeContains("sk-or-second-key"));

    // Removing twice must not throw: removing a key that is already gone is accepted.
    test::runTask(OpenRouterKeyStore::remove());
    test::runTask(OpenRouterKeyStore::remove());
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::nullopt);
    QVERIFY(keyringItems().isEmpty());
}

void TestOpenRouterKeyring::blankKeyLeavesStoredKey()
{
    // A key is stored first so the test can show that the rejected save leaves it in place.
    test::runTask(OpenRouterKeyStore::save(QStringLiteral("kept")));
    try {
        // A whitespace-only key trims to nothing and save throws MissingKey; QFAIL is reached only
        // if no exception came.
        test::runTask(OpenRouterKeyStore::save(QStringLiteral(" \n\t")));
        QFAIL("a blank key was saved");
    } catch (const OpenRouterError &error) {
        QCOMPARE(error.kind(), OpenRouterError::Kind::MissingKey);
    }
    // The earlier key survives, so the blank check happens before anything reaches the keyring.
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::optional<QString>(QStringLiteral("kept")));
    test::runTask(OpenRouterKeyStore::remove());
}

void TestOpenRouterKeyring::storedKeyIsSentAndMakesTheRouteReady()
{
    test::runTask(OpenRouterKeyStore::remove());
    // Without a stored key the readiness message asks for the key even though a model is given.
    QCOMPARE(test::runTask(ProviderReadinessService::checkOpenRouter(QStringLiteral("vendor/model"))).message,
             QStringLiteral("Save your OpenRouter key"));

    test::runTask(OpenRouterKeyStore::save(QStringLiteral("sk-or-stored")));
    // With a key stored, a model that trims to nothing is not ready; the last two fields must be
    // empty and nullopt.
    QCOMPARE(test::runTask(ProviderReadinessService::checkOpenRouter(QStringLiteral(" \n"))),
             (ProviderReadiness{false, QStringLiteral("Choose an OpenRouter model"), {}, std::nullopt}));
    // Key plus model is ready; the message says the key itself is only tried on the first real
    // request.
    QCOMPARE(test::runTask(ProviderReadinessService::checkOpenRouter(QStringLiteral("vendor/model"))),
             (ProviderReadiness{true, QStringLiteral("Configured · API access checked on first request"), {}, std::nullopt}));
    // The route check reads the OpenRouter model, not the models of the other routes.
    QCOMPARE(test::runTask(ProviderReadinessService::check(AnalysisRoute::openRouter, QStringLiteral("ollama-model"),
                                                           QStringLiteral("http://127.0.0.1:9"), QStringLiteral("lm-model"),
                                                           QStringLiteral(" "))).message,
             QStringLiteral("Choose an OpenRouter model"));
    // On the openRouter route the Ollama, endpoint and LM Studio arguments do not matter: empty
    // ones still give a ready result.
    QVERIFY(test::runTask(ProviderReadinessService::check(AnalysisRoute::openRouter, QString(), QString(), QString(),
                                                          QStringLiteral("vendor/model"))).isReady);

    test::FakeHttpServer server;
    // The fake server answers the chat completions path with one choice; that choice's message
    // content is what complete returns.
    server.respond("/api/v1/chat/completions", test::ScriptedResponse::json(R"({"choices":[{"message":{"content":"Hi"}}]})"));
    QNetworkAccessManager session;
    // The service is pointed at the fake server's url; no key is passed in, so it has to read the
    // stored one itself.
    OpenRouterService service(session, server.url());
    QCOMPARE(test::runTask(service.complete(QStringLiteral("vendor/model"), QStringLiteral("i"), QStringLiteral("u"), std::nullopt)),
             QStringLiteral("Hi"));
    // The stored key is sent as a Bearer token in the Authorization header of the first request.
    QCOMPARE(server.requests().first().header("Authorization"), QByteArray("Bearer sk-or-stored"));
    // Leaves the keyring without a key once the suite ends.
    test::runTask(OpenRouterKeyStore::remove());
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which gives the event loop that D-Bus and network
// calls need without a display.
QTEST_GUILESS_MAIN(TestOpenRouterKeyring)
#include "tst_openrouter_keyring.moc"
