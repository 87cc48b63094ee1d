/*
 * Tests PrivateTempDir on a POSIX system. They check where its base folder lands: a corvel folder
 * inside XDG_RUNTIME_DIR, or a per-user folder under /tmp when that folder does not exist. They
 * also check that the base is mode 0700 and that a symlink or a folder owned by another user is
 * refused. Last, they check that create makes a uniquely named folder inside the base and deletes
 * it when its owner is destroyed. Before every test, init points XDG_RUNTIME_DIR at a fresh
 * temporary folder and clears any leftover corvel entry, so results do not depend on the real
 * session.
 */
#include "platform/PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvel;

namespace {

// Permission bits of path without following a final symlink, or -1 when it cannot be read; 07777
// keeps the setuid, setgid and sticky bits along with rwx.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class TestPrivateTempDir : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;

private Q_SLOTS:
    // Runs before each test, so every test starts with the runtime folder pointed here and no base
    // yet.
    void init()
    {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        // A folder, a file or a link may be left at that name by an earlier test, so both removals
        // are tried.
        QDir(m_runtime.filePath(QStringLiteral("corvel"))).removeRecursively();
        QFile::remove(m_runtime.filePath(QStringLiteral("corvel")));
    }

    void baseLiesInTheRuntimeFolderElseInTmp()
    {
        QCOMPARE(PrivateTempDir::base(), m_runtime.filePath(QStringLiteral("corvel")));
        QCOMPARE(modeOf(PrivateTempDir::base()), 0700);

        // A runtime folder that does not exist makes base fall back to /tmp, named after the
        // effective user id.
        qputenv("XDG_RUNTIME_DIR", m_runtime.filePath(QStringLiteral("does-not-exist")).toLocal8Bit());
        const QString fallback = QStringLiteral("/tmp/corvel-%1").arg(::geteuid());
        QCOMPARE(PrivateTempDir::base(), fallback);
        QCOMPARE(modeOf(fallback), 0700);
    }

    void existingBaseMustBeOurs()
    {
        const QString base = m_runtime.filePath(QStringLiteral("corvel"));
        // Wider than private: narrowed, since it is ours.
        QVERIFY(QDir().mkdir(base));
        QVERIFY(::chmod(QFile::encodeName(base).constData(), 0755) == 0);
        QCOMPARE(PrivateTempDir::base(), base);
        QCOMPARE(modeOf(base), 0700);

        // A link planted in its place is refused, whatever it points at.
        QVERIFY(QDir(base).removeRecursively());
        QTemporaryDir elsewhere;
        // base is now a symlink to a real folder of the right kind, which a check that followed
        // links would accept.
        QVERIFY(QFile::link(elsewhere.path(), base));
        QVERIFY_THROWS_EXCEPTION(TemporaryFolderError, PrivateTempDir::base());
        // Removes the link itself, not its target.
        QVERIFY(QFile::remove(base));

        if (::geteuid() == 0) {
            // Only root can hand a folder to someone else.
            QVERIFY(QDir().mkdir(base));
            // Hands the folder to another user and group, which base must refuse as not ours.
            QVERIFY(::chown(QFile::encodeName(base).constData(), 4242, 4242) == 0);
            QVERIFY_THROWS_EXCEPTION(TemporaryFolderError, PrivateTempDir::base());
        }
    }

    void createsPrefixedFolderAndRemovesIt()
    {
        QString path;
        {
            PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("corvel-test-"));
            path = folder.path();
            // The prefix is followed by an upper-case UUID in 8-4-4-4-12 groups.
            const QRegularExpression shape(QStringLiteral("^corvel-test-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
            QVERIFY2(shape.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
            // The folder is created directly inside base.
            QCOMPARE(QFileInfo(path).absolutePath(), PrivateTempDir::base());
            QCOMPARE(modeOf(path), 0700);
            // A file inside checks that removal is recursive.
            QFile file(folder.filePath(QStringLiteral("inner.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();

            // After the move only moved owns the folder, so the folder still exists until the
            // block ends.
            PrivateTempDir moved = std::move(folder);
            QVERIFY(!folder.isValid());
            QCOMPARE(moved.path(), path);
            QVERIFY(QFileInfo::exists(path));
        }
        // Gone once moved is destroyed, inner.txt included.
        QVERIFY(!QFileInfo::exists(path));

        // The second argument sets the folder's mode in place of 0700.
        PrivateTempDir wider = PrivateTempDir::create(QStringLiteral("corvel-test-"), 0755);
        QCOMPARE(modeOf(wider.path()), 0755);
    }
};

QTEST_GUILESS_MAIN(TestPrivateTempDir)
#include "tst_privatetempdir.moc"
