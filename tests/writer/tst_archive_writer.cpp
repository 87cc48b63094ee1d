#include "archive/ArchiveFileError.h"
#include "archive/ArchiveLock.h"
#include "archive/ArchivePaths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace corvel;

namespace {

ArchiveFileError::Code fileErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ArchiveFileError &error) {
        return error.code();
    }
    QTest::qFail("expected an ArchiveFileError", __FILE__, __LINE__);
    return {};
}

QString lockPath(const ArchivePaths &paths)
{
    return paths.root + QStringLiteral("/.archive-write.lock");
}

// A second process that holds the archive lock until its standard input is closed.
class LockHolder
{
public:
    explicit LockHolder(const QString &path)
    {
        m_process.start(QStringLiteral("flock"),
                        {path, QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo locked; exec cat")});
        // Wait for the word the child prints once it holds the lock, not for a fixed time.
        while (!m_process.readAllStandardOutput().contains("locked")) {
            if (!m_process.waitForReadyRead(10000))
                qFatal("the lock holder did not start");
        }
    }
    ~LockHolder()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

} // namespace

class TestArchiveWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void standardRootFollowsXdgDataHome_data()
    {
        // "@" stands for a fresh temporary folder.
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("expected");
        const QString fallback = QDir::homePath() + QStringLiteral("/.local/share/Corvel");
        QTest::newRow("absolute") << QByteArray("@") << QStringLiteral("@/Corvel");
        QTest::newRow("trailing slash") << QByteArray("@/") << QStringLiteral("@/Corvel");
        QTest::newRow("relative is ignored") << QByteArray("data") << fallback;
        QTest::newRow("empty") << QByteArray("") << fallback;
        QTest::newRow("unset") << QByteArray() << fallback;
    }

    void standardRootFollowsXdgDataHome()
    {
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        dataHome.replace('@', QFile::encodeName(dir.path()));
        expected.replace(QLatin1Char('@'), dir.path());
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);
        const ArchivePaths paths = ArchivePaths::standard();
        if (wasSet)
            qputenv("XDG_DATA_HOME", saved);
        else
            qunsetenv("XDG_DATA_HOME");
        QCOMPARE(paths.root, expected);
        // Naming the root never creates it.
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/Corvel")));
    }

    void lockCreatesRootAndOwnerOnlyFile()
    {
        QTemporaryDir dir;
        const ArchivePaths paths{dir.path() + QStringLiteral("/a/b/Corvel")};
        {
            const ArchiveLock lock = ArchiveLock::acquire(paths);
            // A second open of the lock file, even in this process, is refused while it is held.
            QCOMPARE(fileErrorOf([&] { ArchiveLock::acquire(paths); }), ArchiveFileError::Code::fileLocking);
        }
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(lockPath(paths)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(info.st_size, off_t(0));
        // Released on destruction, so it can be taken again.
        ArchiveLock::acquire(paths);
    }

    void lockHeldByAnotherProcessFailsAtOnce()
    {
        QTemporaryDir dir;
        const ArchivePaths paths{dir.path()};
        {
            LockHolder holder(lockPath(paths));
            QCOMPARE(fileErrorOf([&] { ArchiveLock::acquire(paths); }), ArchiveFileError::Code::fileLocking);
        }
        ArchiveLock::acquire(paths);
    }

    void symbolicLinkInPlaceOfLockIsRefused()
    {
        QTemporaryDir dir;
        const ArchivePaths paths{dir.path()};
        const QString target = dir.path() + QStringLiteral("/elsewhere");
        QVERIFY(QFile::link(target, lockPath(paths)));
        QCOMPARE(fileErrorOf([&] { ArchiveLock::acquire(paths); }), ArchiveFileError::Code::fileWriteNoPermission);
        QVERIFY(!QFileInfo::exists(target));
    }
};

QTEST_GUILESS_MAIN(TestArchiveWriter)
#include "tst_archive_writer.moc"
