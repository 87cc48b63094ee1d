/*
 * Tests a file-backed settings store whose file holds JSON with a format version and typed values.
 * Most tests build a UserDefaults on a path under a temporary folder, change it, then open the
 * same path with a second instance to see what reached the disk. The cases cover creating the file
 * on the first write, write batches, a round trip for every value kind, refused values, typed
 * reads, setting aside a damaged file, a write that fails part-way, and a path that cannot be
 * opened.
 */
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <stdexcept>

using namespace corvel;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file makes the caller's
// comparison fail instead of raising an error.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Creates the parent folders first. If the open fails, QVERIFY records the failure and returns
// from this helper only, so the calling test keeps running.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestUserDefaults : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test. m_dir is shared by every test in this object, so files left by
    // earlier tests stay in it.
    void init() { QVERIFY(m_dir.isValid()); }

    void missingFileIsAnEmptyStoreAndFirstWriteCreatesIt()
    {
        const QString path = m_dir.filePath(QStringLiteral("nested/Corvel/settings.json"));
        UserDefaults store(path);
        QVERIFY(store.keys().isEmpty());
        QVERIFY(store.loadProblem().isEmpty());
        QVERIFY(store.isWritable());
        // Constructing the store and reading from it does not create the file; only the write
        // below does.
        QVERIFY(!QFile::exists(path));

        store.setBool(QStringLiteral("flag"), true);
        QVERIFY(store.lastWriteError().isEmpty());
        QVERIFY(QFile::exists(path));
        // The atomic replace leaves nothing beside the file once it is done.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"settings.json"});
    }

    void batchedChangesReachTheFileOnceTheBatchEnds()
    {
        const QString path = m_dir.filePath(QStringLiteral("batch/settings.json"));
        UserDefaults store(path);
        {
            // Each batch lasts for the scope of its const object. Leaving the inner scope ends a
            // nested batch, and that does not write.
            const UserDefaults::WriteBatch outer(store);
            store.setObject(QStringLiteral("a"), QStringLiteral("one"));
            {
                const UserDefaults::WriteBatch inner(store);
                store.setBool(QStringLiteral("b"), true);
            }
            // Only the outermost batch writes.
            QVERIFY(!QFile::exists(path));
            QCOMPARE(store.string(QStringLiteral("a")), QStringLiteral("one"));
        }
        // A fresh instance sees both values, so ending the outer batch wrote the changes made
        // inside both batches.
        UserDefaults reopened(path);
        QCOMPARE(reopened.string(QStringLiteral("a")), QStringLiteral("one"));
        QVERIFY(reopened.boolean(QStringLiteral("b")));
    }

    void everyKindSurvivesAReopen_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("kind");
        QTest::newRow("bool false") << QVariant(false) << int(UserDefaults::Kind::boolean);
        // 2^60 + 1 needs 61 significant bits, more than the 53 a double keeps, so this passes only
        // if integers are stored exactly.
        QTest::newRow("integer beyond double precision")
            << QVariant(qlonglong((1LL << 60) + 1)) << int(UserDefaults::Kind::integer);
        QTest::newRow("negative integer") << QVariant(qlonglong(-42)) << int(UserDefaults::Kind::integer);
        // The kind is recorded, not inferred from the value: 2.0 must come back as a real and not
        // as an integer.
        QTest::newRow("whole double stays a double") << QVariant(2.0) << int(UserDefaults::Kind::real);
        QTest::newRow("fraction") << QVariant(0.1) << int(UserDefaults::Kind::real);
        QTest::newRow("empty text") << QVariant(QString()) << int(UserDefaults::Kind::text);
        QTest::newRow("text that looks like a date")
            << QVariant(QStringLiteral("2026-01-01T00:00:00Z")) << int(UserDefaults::Kind::text);
        QTest::newRow("empty text list") << QVariant(QStringList()) << int(UserDefaults::Kind::textList);
        QTest::newRow("text list") << QVariant(QStringList{"b", "a", "", "日本語"}) << int(UserDefaults::Kind::textList);
        // The explicit length of 6 keeps the leading NUL byte, the 0xff byte and the JSON-like
        // characters in the value.
        QTest::newRow("binary data") << QVariant(QByteArray("\0\xff{\"x\"", 6)) << int(UserDefaults::Kind::data);
        // The 123 at the end checks that the millisecond part survives the round trip.
        QTest::newRow("date with milliseconds")
            << QVariant(QDateTime::fromMSecsSinceEpoch(1'790'000'000'123, Qt::UTC)) << int(UserDefaults::Kind::date);
    }

    void everyKindSurvivesAReopen()
    {
        QFETCH(QVariant, value);
        QFETCH(int, kind);
        const QString path = m_dir.filePath(QStringLiteral("settings.json"));
        // Every data row reuses the same file in the shared folder, so the file from the previous
        // row is removed first.
        QFile::remove(path);
        {
            UserDefaults store(path);
            store.setObject(QStringLiteral("key"), value);
            // A second key checks that writing "key" leaves the other stored values alone.
            store.setObject(QStringLiteral("other"), QStringLiteral("kept"));
        }
        UserDefaults reopened(path);
        QVERIFY(reopened.loadProblem().isEmpty());
        // kind() is dereferenced without a check, so the key must be present after reopening.
        QCOMPARE(int(*reopened.kind(QStringLiteral("key"))), kind);
        QCOMPARE(reopened.object(QStringLiteral("key")), value);
        QCOMPARE(reopened.string(QStringLiteral("other")), QStringLiteral("kept"));
    }

    void narrowTypesWidenAndUnstorableValuesAreRefused()
    {
        UserDefaults store(m_dir.filePath(QStringLiteral("settings.json")));
        store.setObject(QStringLiteral("int"), QVariant(int(7)));
        // A plain int is widened and read back as a LongLong.
        QCOMPARE(store.object(QStringLiteral("int")).typeId(), int(QMetaType::LongLong));

        // A NaN double and a QUrl both throw std::invalid_argument, and the refused key is not
        // added to the store.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 store.setObject(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN()));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 store.setObject(QStringLiteral("url"), QUrl(QStringLiteral("file:///x"))));
        QVERIFY(!store.contains(QStringLiteral("nan")));

        // Setting an invalid QVariant removes the key, both in memory and in the file, as the
        // reopened instance on the next lines shows.
        store.setObject(QStringLiteral("int"), QVariant());
        QVERIFY(!store.contains(QStringLiteral("int")));
        QVERIFY(!UserDefaults(store.filePath()).contains(QStringLiteral("int")));
    }

    void typedReadsConvertOnlyWhatAStoreConverts()
    {
        UserDefaults store(m_dir.filePath(QStringLiteral("settings.json")));
        store.setObject(QStringLiteral("number"), qlonglong(12));
        store.setObject(QStringLiteral("yes"), QStringLiteral("YES"));
        store.setObject(QStringLiteral("word"), QStringLiteral("maybe"));
        store.setObject(QStringLiteral("zero"), 0.0);
        store.setObject(QStringLiteral("list"), QStringList{"a"});

        // An integer reads as its decimal text, but a list has no string form and gives nullopt.
        QCOMPARE(store.string(QStringLiteral("number")), QStringLiteral("12"));
        QCOMPARE(store.string(QStringLiteral("list")), std::nullopt);
        // boolean() is true for a nonzero number and for "YES". It is false for other words, for
        // 0.0 and for an absent key.
        QVERIFY(store.boolean(QStringLiteral("number")));
        QVERIFY(store.boolean(QStringLiteral("yes")));
        QVERIFY(!store.boolean(QStringLiteral("word")));
        QVERIFY(!store.boolean(QStringLiteral("zero")));
        QVERIFY(!store.boolean(QStringLiteral("absent")));
        QCOMPARE(store.stringList(QStringLiteral("word")), std::nullopt);
        QCOMPARE(store.data(QStringLiteral("word")), std::nullopt);
        QCOMPARE(store.date(QStringLiteral("word")), std::nullopt);
    }

    void damagedFileIsKeptAsideNotOverwritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("keptKeys");
        // The JSON is cut off mid-object, so nothing can be kept.
        QTest::newRow("not JSON") << QByteArray("{\"formatVersion\": 1, \"values\": {") << QStringList();
        // An unknown format version rejects the whole file, even though the values in it are well
        // formed.
        QTest::newRow("other format version")
            << QByteArray(R"({"formatVersion": 2, "values": {"a": {"type": "bool", "value": true}}})") << QStringList();
        // A date that does not parse drops only that entry; "good" is still loaded.
        QTest::newRow("one damaged value")
            << QByteArray(R"({"formatVersion": 1, "values": {"good": {"type": "text", "value": "x"},)"
                          R"( "bad": {"type": "date", "value": "yesterday"}}})")
            << QStringList{"good"};
        // 1e20 is above the largest 64-bit integer (about 9.22e18), so that entry is dropped.
        QTest::newRow("integer beyond 64 bits")
            << QByteArray(R"({"formatVersion": 1, "values": {"good": {"type": "integer", "value": -3},)"
                          R"( "huge": {"type": "integer", "value": 1e20}}})")
            << QStringList{"good"};
    }

    void damagedFileIsKeptAsideNotOverwritten()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, keptKeys);
        // Each row gets its own folder, so a file set aside by one row cannot affect the next.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        writeAll(path, bytes);

        UserDefaults store(path);
        // The load problem message names the path where the damaged file was moved, and that file
        // holds the original bytes unchanged.
        QVERIFY(!store.loadProblem().isEmpty());
        QVERIFY(store.loadProblem().contains(store.setAsidePath()));
        QCOMPARE(store.keys(), keptKeys);
        QCOMPARE(readAll(store.setAsidePath()), bytes);

        // The first write after a damaged load creates a new main file and leaves the set-aside
        // copy untouched.
        store.setBool(QStringLiteral("fresh"), true);
        QCOMPARE(readAll(store.setAsidePath()), bytes);
        UserDefaults reopened(path);
        QVERIFY(reopened.loadProblem().isEmpty());
        QVERIFY(reopened.boolean(QStringLiteral("fresh")));
        QCOMPARE(reopened.keys().size(), keptKeys.size() + 1);
    }

    void failedWriteLeavesThePreviousFileWhole()
    {
        const QString path = m_dir.filePath(QStringLiteral("full/settings.json"));
        UserDefaults store(path);
        store.setObject(QStringLiteral("name"), QStringLiteral("before"));
        const QByteArray before = readAll(path);
        QVERIFY(!before.isEmpty());

        // A file-size limit makes the write fail part-way, like a full disk, even for root.
        struct rlimit saved {};
        // The current limit is saved so it can be restored right after the failing write.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Without ignoring SIGXFSZ, going over the size limit would kill the test process instead
        // of making the write return an error.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // Allows only 64 bytes beyond the current file, so the 4096-character value below cannot
        // fit.
        limited.rlim_cur = rlim_t(before.size() + 64);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        store.setObject(QStringLiteral("name"), QString(4096, u'x'));
        // Restored before any check, because a failing QCOMPARE returns at once and would
        // otherwise leave the limit in place.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!store.lastWriteError().isEmpty());
        // The old file is intact and no temporary file is left beside it.
        QCOMPARE(readAll(path), before);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"settings.json"});

        // The next write that fits puts everything held in memory on disk.
        store.setBool(QStringLiteral("flag"), true);
        QVERIFY(store.lastWriteError().isEmpty());
        // The oversized value was kept in memory after the failed write and reaches the disk with
        // the next write.
        QCOMPARE(UserDefaults(path).string(QStringLiteral("name")), QString(4096, u'x'));
    }

    void unopenableFileIsNeverWritten()
    {
        // A folder in place of the file cannot be opened, even by root.
        const QString path = m_dir.filePath(QStringLiteral("blocked/settings.json"));
        // A folder is created at the exact path the store will try to use as its file.
        QVERIFY(QDir().mkpath(path));
        UserDefaults store(path);
        QVERIFY(!store.isWritable());
        QVERIFY(!store.loadProblem().isEmpty());

        store.setObject(QStringLiteral("k"), QStringLiteral("v"));
        // The value is still held in memory even though it could not be written.
        QCOMPARE(store.string(QStringLiteral("k")), QStringLiteral("v"));
        QVERIFY(!store.lastWriteError().isEmpty());
        QVERIFY(QFileInfo(path).isDir());
    }

private:
    // Created once per test object and shared by all tests; it is removed when the object is
    // destroyed.
    QTemporaryDir m_dir;
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
