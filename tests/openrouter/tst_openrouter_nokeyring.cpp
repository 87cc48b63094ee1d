// Runs with the session bus pointed at nothing: no secret service can be reached.
#include "FakeHttpServer.h"
#include "TaskRunner.h"

#include "ai/OpenRouterError.h"
#include "ai/OpenRouterKeyStore.h"
#include "ai/OpenRouterService.h"
#include "ai/ProviderReadinessService.h"

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

using namespace corvel;

// One test in which HOME, both XDG folders and the session bus are all redirected into a fresh
// temporary directory.
class TestOpenRouterNoKeyring : public QObject
{
    Q_OBJECT

private slots:
    void savingFailsAndWritesNothing();
};

void TestOpenRouterNoKeyring::savingFailsAndWritesNothing()
{
    // QTemporaryDir creates an empty directory and removes it when the test ends.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Every place a fallback could write to lies under this empty home.
    qputenv("HOME", home.path().toUtf8());
    // Putting both XDG folders under the temporary home means any config or data file written as a
    // fallback would land where the final walk finds it.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    // Points the session bus at a socket path that does not exist, so every attempt to reach the
    // Secret Service fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + QStringLiteral("/no-bus")).toUtf8());

    try {
        // Saving must throw Keychain with the user-facing message rather than fall back to storing
        // the key somewhere else.
        test::runTask(OpenRouterKeyStore::save(QStringLiteral("sk-or-secret")));
        QFAIL("the key was saved without a secret service");
    } catch (const OpenRouterError &error) {
        QCOMPARE(error.kind(), OpenRouterError::Kind::Keychain);
        QCOMPARE(error.userMessage(), QStringLiteral("The OpenRouter key could not be stored in this computer's keyring."));
    }
    // When the service cannot be reached, load reports no key instead of throwing, and readiness
    // asks for the key.
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::nullopt);
    QCOMPARE(test::runTask(ProviderReadinessService::checkOpenRouter(QStringLiteral("vendor/model"))).message,
             QStringLiteral("Save your OpenRouter key"));

    // Without a key the chat route stops before anything is sent.
    test::FakeHttpServer server;
    QNetworkAccessManager session;
    OpenRouterService service(session, server.url());
    try {
        // complete throws MissingKey before connecting; a connection count of zero shows that no
        // request reached the server.
        test::runTask(service.complete(QStringLiteral("vendor/model"), QStringLiteral("i"), QStringLiteral("u"), std::nullopt));
        QFAIL("a request went out without a key");
    } catch (const OpenRouterError &error) {
        QCOMPARE(error.kind(), OpenRouterError::Kind::MissingKey);
    }
    QCOMPARE(server.connectionCount(), 0);

    // Lists every entry below the home, hidden ones included; the failure message names the first
    // one found, and an empty home passes.
    QDirIterator anything(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QVERIFY2(!anything.hasNext(), qPrintable(anything.hasNext() ? anything.next() : QString()));
}

QTEST_GUILESS_MAIN(TestOpenRouterNoKeyring)
#include "tst_openrouter_nokeyring.moc"
