// Runs inside tests/support/with-keyring.sh: a private D-Bus session with gnome-keyring.
#include "TaskRunner.h"

#include "ai/OpenRouterError.h"
#include "ai/OpenRouterKeyStore.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace corvel;

namespace {

// What an independent Secret Service client finds under the key's attributes.
QStringList keyringItems()
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"), QStringLiteral("server"),
                OpenRouterKeyStore::service(), QStringLiteral("user"), OpenRouterKeyStore::account()});
    tool.waitForFinished();
    QStringList secrets;
    for (const QString &line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("secret = ")))
            secrets << line.mid(9);
    return secrets;
}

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

class TestOpenRouterKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void savesLoadsUpdatesAndRemoves();
    void blankKeyLeavesStoredKey();
};

void TestOpenRouterKeyring::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run this suite through with-keyring.sh");
}

void TestOpenRouterKeyring::savesLoadsUpdatesAndRemoves()
{
    test::runTask(OpenRouterKeyStore::remove());
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::nullopt);

    test::runTask(OpenRouterKeyStore::save(QStringLiteral("  sk-or-first-key\n")));
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::optional<QString>(QStringLiteral("sk-or-first-key")));
    QCOMPARE(keyringItems(), QStringList{QStringLiteral("sk-or-first-key")});

    test::runTask(OpenRouterKeyStore::save(QStringLiteral("sk-or-second-key")));
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::optional<QString>(QStringLiteral("sk-or-second-key")));
    QCOMPARE(keyringItems(), QStringList{QStringLiteral("sk-or-second-key")});
    // gnome-keyring keeps its file encrypted; nothing of ours may write the key in clear.
    QVERIFY(!anyFileUnderHomeContains("sk-or-second-key"));

    test::runTask(OpenRouterKeyStore::remove());
    test::runTask(OpenRouterKeyStore::remove());
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::nullopt);
    QVERIFY(keyringItems().isEmpty());
}

void TestOpenRouterKeyring::blankKeyLeavesStoredKey()
{
    test::runTask(OpenRouterKeyStore::save(QStringLiteral("kept")));
    try {
        test::runTask(OpenRouterKeyStore::save(QStringLiteral(" \n\t")));
        QFAIL("a blank key was saved");
    } catch (const OpenRouterError &error) {
        QCOMPARE(error.kind(), OpenRouterError::Kind::MissingKey);
    }
    QCOMPARE(test::runTask(OpenRouterKeyStore::load()), std::optional<QString>(QStringLiteral("kept")));
    test::runTask(OpenRouterKeyStore::remove());
}

QTEST_GUILESS_MAIN(TestOpenRouterKeyring)
#include "tst_openrouter_keyring.moc"
