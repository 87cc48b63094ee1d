// Runs with the session bus pointed at nothing: no secret service can be reached.
#include "TaskRunner.h"

#include "ai/OpenRouterError.h"
#include "ai/OpenRouterKeyStore.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

using namespace corvel;

class TestOpenRouterNoKeyring : public QObject
{
    Q_OBJECT

private slots:
    void savingFailsAndWritesNothing();
};

void TestOpenRouterNoKeyring::savingFailsAndWritesNothing()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Every place a fallback could write to lies under this empty home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + QStringLiteral("/no-bus")).toUtf8());

    try {
        test::runTask(OpenRouterKeyStore::save(QStringLiteral("sk-or-secret")));
        QFAIL("the key was saved without a secret service");
    } catch (const OpenRouterError &error) {
        QCOMPARE(error.kind(), OpenRouterError::Kind::Keychain);
        QCOMPARE(error.userMessage(), QStringLiteral("The OpenRouter key could not be stored in this computer's keyring."));
    }
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::nullopt);

    QDirIterator anything(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QVERIFY2(!anything.hasNext(), qPrintable(anything.hasNext() ? anything.next() : QString()));
}

QTEST_GUILESS_MAIN(TestOpenRouterNoKeyring)
#include "tst_openrouter_nokeyring.moc"
