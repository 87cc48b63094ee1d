/*
 * Tests the archive writer against real files in temporary folders: the standard root path, the
 * write lock shared between processes, the transaction journal's JSON form, and how saves and
 * recovery behave on success, on failure at any managed file, and with damaged or foreign data.
 * Most tests build an Archive, which owns a temporary folder, a serial work queue and a writer
 * whose before-write hook can observe or fail the step for one file name. Outcomes are checked by
 * snapshotting a recording's six managed files byte for byte before and after, and by checking
 * that no journal or staging folder is left. failureOf turns a thrown error into a short string,
 * so data rows can name the expected outcome.
 */
#include "WriterFixtures.h"
#include "TaskRunner.h"

#include "archive/ArchiveFileError.h"
#include "archive/ArchiveIndex.h"
#include "archive/ArchiveJson.h"
#include "archive/ArchiveLock.h"
#include "archive/ArchivePaths.h"
#include "archive/ArchiveSchemaError.h"
#include "archive/ArchiveWriter.h"
#include "support/FileSystemError.h"
#include "archive/JsonDecodingError.h"
#include "archive/JsonEncodingError.h"
#include "archive/MarkdownRenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <limits>
#include <map>
#include <optional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace corvel;
using namespace corvel::test;

namespace {

using FileStates = std::map<QString, std::optional<QByteArray>>;

// An archive in a fresh temporary folder with its own queue and writer.
struct Archive
{
    // paths is built from dir's path and writer from queue, which works only because members are
    // initialised in declaration order: dir, paths, queue, writer. The hook goes to the writer,
    // which the tests show calling it with a file name just before that file is written.
    explicit Archive(ArchiveWriter::BeforeWrite hook = {})
        : paths{dir.path() + QStringLiteral("/Corvel")}
        , writer(queue, std::move(hook))
    {
    }

    QString file(const QString &name, const QUuid &id) const
    {
        // index.json sits at the archive root, so the id is ignored for it; every other name lives
        // under Recordings/ in a folder named by the upper-case id without braces.
        if (name == QStringLiteral("index.json"))
            return paths.root + QStringLiteral("/index.json");
        return paths.root + QStringLiteral("/Recordings/") + id.toString(QUuid::WithoutBraces).toUpper()
            + QLatin1Char('/') + name;
    }

    // The journal sits at the root as a hidden file, which the tests check is gone after each
    // successful save or recovery.
    QString journal() const { return paths.root + QStringLiteral("/.archive-transaction.json"); }

    // The six managed files of one recording, byte for byte; absent files as nothing.
    FileStates states(const QUuid &id) const
    {
        // A file that cannot be opened maps to nullopt. Comparing two maps therefore checks both
        // the presence and the bytes of each managed name.
        FileStates result;
        for (const QString &name : ArchiveWriter::names()) {
            QFile f(file(name, id));
            result[name] = f.open(QIODevice::ReadOnly) ? std::optional(f.readAll()) : std::nullopt;
        }
        return result;
    }

    QStringList stagingFolders() const
    {
        // Hidden is needed because staging folder names begin with a dot.
        return QDir(paths.root).entryList({QStringLiteral(".archive-staging-*")}, QDir::AllEntries | QDir::Hidden);
    }

    void put(const QString &path, const QByteArray &bytes) const
    {
        // Parent folders are created first, so files can be planted where the writer has not made
        // the folder yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // On failure QVERIFY records it and returns from this helper only; the calling test goes
        // on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir dir;
    ArchivePaths paths;
    SerialWorkQueue queue{QStringLiteral("Olvane.archive-writer")};
    ArchiveWriter writer;
};

class HookFailure : public Error
{
public:
    // The message names the refused file, and failureOf returns it unchanged, so rows can expect
    // "refused " followed by the name.
    explicit HookFailure(const QString &name)
        : Error(QStringLiteral("refused ") + name)
    {
    }
};

// Runs the action and gives the kind of error it threw: the code of an ArchiveFileError, or
// the error's type name.
QString failureOf(const std::function<void()> &action)
{
    // Handlers are tried in order, so an error matching more than one type reports the first one
    // listed. Any other exception type leaves this function and fails the test.
    try {
        action();
    } catch (const ArchiveFileError &error) {
        return QStringLiteral("file error %1").arg(int(error.code()));
    } catch (const ArchiveSchemaError &) {
        return QStringLiteral("schema");
    } catch (const JsonDecodingError &) {
        return QStringLiteral("decoding");
    } catch (const JsonEncodingError &) {
        return QStringLiteral("encoding");
    } catch (const FileSystemError &) {
        return QStringLiteral("file system");
    } catch (const HookFailure &error) {
        return error.userMessage();
    }
    return QStringLiteral("no error");
}

// The text failureOf gives for the file error the tests expect when journal or file contents name
// the wrong recording or the wrong set of file names.
const QString corruptFile = QStringLiteral("file error 259");

ArchiveFileError::Code fileErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ArchiveFileError &error) {
        return error.code();
    }
    // Records the failure and returns a value-initialised code, so the caller's comparison still
    // runs.
    QTest::qFail("expected an ArchiveFileError", __FILE__, __LINE__);
    return {};
}

QString lockPath(const ArchivePaths &paths)
{
    // The lock file sits at the archive root; tests build this path so that another process or a
    // symbolic link can take its place.
    return paths.root + QStringLiteral("/.archive-write.lock");
}

// A second process that holds the archive lock until its standard input is closed.
class LockHolder
{
public:
    explicit LockHolder(const QString &path)
    {
        // flock takes the lock on the path and then runs the shell command. The shell prints a
        // word and becomes cat, which holds the lock until its input ends.
        m_process.start(QStringLiteral("flock"),
                        {path, QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo locked; exec cat")});
        // Wait for the word the child prints once it holds the lock, not for a fixed time.
        while (!m_process.readAllStandardOutput().contains("locked")) {
            // Each wait is capped at 10 s; if nothing arrives, the test run stops, because a
            // holder that never started would make the lock checks meaningless.
            if (!m_process.waitForReadyRead(10000))
                qFatal("the lock holder did not start");
        }
    }
    ~LockHolder()
    {
        // Closing standard input lets cat reach end of file and exit, which releases the lock
        // before the next acquire.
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
    // The rows cover an absolute path, a trailing slash that must not double, and three cases that
    // fall back to the home folder: relative, empty and unset.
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
        // A null QByteArray marks the unset case and is told apart from the empty row by isNull,
        // which leads the test to unset the variable rather than set it to nothing.
        QTest::newRow("unset") << QByteArray() << fallback;
    }

    void standardRootFollowsXdgDataHome()
    {
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The placeholder is replaced in both columns with the same fresh folder, so expected
        // paths match whatever folder the system gives.
        dataHome.replace('@', QFile::encodeName(dir.path()));
        expected.replace(QLatin1Char('@'), dir.path());
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // wasSet tells an empty variable apart from an absent one, so the original state is
        // restored exactly.
        const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);
        // The root is computed while the variable is changed and restored before any check,
        // because a failing QCOMPARE returns at once and would otherwise leave the environment
        // altered for later tests.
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
        // Two missing folder levels check that acquiring the lock creates the whole root path.
        const ArchivePaths paths{dir.path() + QStringLiteral("/a/b/Corvel")};
        {
            // The lock lives for this block only; its destructor releases it at the closing brace.
            const ArchiveLock lock = ArchiveLock::acquire(paths);
            // A second open of the lock file, even in this process, is refused while it is held.
            QCOMPARE(fileErrorOf([&] { ArchiveLock::acquire(paths); }), ArchiveFileError::Code::fileLocking);
        }
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(lockPath(paths)).constData(), &info), 0);
        // Only the permission bits are compared: read and write for the owner alone. The file
        // stays empty, since the lock is held on the file and nothing is written into it.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(info.st_size, off_t(0));
        // Released on destruction, so it can be taken again.
        ArchiveLock::acquire(paths);
    }

    void childProcessesDoNotKeepTheLock()
    {
        // Other parts of the application start programs while a save runs; a program that
        // inherited the lock would keep every later save out for as long as it lives.
        QTemporaryDir dir;
        // The child is started inside the lock's scope, so it exists while the lock is held and
        // outlives it.
        const ArchivePaths paths{dir.path()};
        QProcess child;
        {
            const ArchiveLock lock = ArchiveLock::acquire(paths);
            child.start(QStringLiteral("cat"));
            QVERIFY(child.waitForStarted());
        }
        // This succeeds while cat is still running only if the child did not keep the lock across
        // its start.
        ArchiveLock::acquire(paths);
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
    }

    void lockHeldByAnotherProcessFailsAtOnce()
    {
        QTemporaryDir dir;
        const ArchivePaths paths{dir.path()};
        {
            LockHolder holder(lockPath(paths));
            // Acquiring fails with a locking error at once rather than waiting for the holder; the
            // holder's destructor then releases the lock for the final acquire.
            QCOMPARE(fileErrorOf([&] { ArchiveLock::acquire(paths); }), ArchiveFileError::Code::fileLocking);
        }
        ArchiveLock::acquire(paths);
    }

    void symbolicLinkInPlaceOfLockIsRefused()
    {
        QTemporaryDir dir;
        const ArchivePaths paths{dir.path()};
        const QString target = dir.path() + QStringLiteral("/elsewhere");
        // The link points to a file that does not exist, so any write through the link would
        // create it.
        QVERIFY(QFile::link(target, lockPath(paths)));
        QCOMPARE(fileErrorOf([&] { ArchiveLock::acquire(paths); }), ArchiveFileError::Code::fileWriteNoPermission);
        // The target is still absent, so the refused acquire did not follow the link.
        QVERIFY(!QFileInfo::exists(target));
    }

    void firstSaveCreatesTheArchive()
    {
        std::optional<ArchiveJournal> journalSeen;
        mode_t journalMode = 0;
        QStringList stagingSeen;
        // The hook is built before the Archive exists, so it reaches the archive through this
        // pointer, which is set right after construction and before any save runs.
        Archive *self = nullptr;
        // The hook looks at the journal while the save is under way, just before the first write.
        Archive archive([&](const QString &name) {
            // Only the step before recording.json is observed, which is the first write of the
            // save.
            if (name != QStringLiteral("recording.json"))
                return;
            QFile f(self->journal());
            if (f.open(QIODevice::ReadOnly))
                journalSeen = ArchiveJournal::fromJson(f.readAll());
            struct stat info;
            if (::stat(QFile::encodeName(self->journal()).constData(), &info) == 0)
                journalMode = info.st_mode & 07777;
            stagingSeen = self->stagingFolders();
        });
        self = &archive;
        const RecordingRecord record = makeRecording(1, QStringLiteral("First / meeting"), utc(1'700'000'000));

        archive.writer.saveSynchronously(record, {record}, archive.paths);

        QVERIFY(journalSeen);
        QCOMPARE(journalSeen->recordingId, record.id);
        // The journal lists six names in the order names() gives them, and none carries contents
        // because nothing existed before this first save.
        QCOMPARE(journalSeen->files.size(), 6);
        for (qsizetype i = 0; i < 6; ++i) {
            QCOMPARE(journalSeen->files[i].name, ArchiveWriter::names()[i]);
            QVERIFY(!journalSeen->files[i].contents);
        }
        // The journal is owner-only while the save runs, like the lock file.
        QCOMPARE(journalMode, mode_t(0600));
        // No staging folder exists at that moment, so this save does not stage its files in one.
        QVERIFY(stagingSeen.isEmpty());

        const FileStates files = archive.states(record.id);
        QCOMPARE(files.at(QStringLiteral("recording.json")), ArchiveJson::encode(record));
        QCOMPARE(files.at(QStringLiteral("transcript.json")), ArchiveJson::encode(*record.transcript));
        QCOMPARE(files.at(QStringLiteral("transcript.md")), MarkdownRenderer::transcript(record, *record.transcript).toUtf8());
        QCOMPARE(files.at(QStringLiteral("summary.json")), ArchiveJson::encode(*record.summary));
        QCOMPARE(files.at(QStringLiteral("summary.md")), MarkdownRenderer::summary(record, *record.summary).toUtf8());
        const ArchiveIndex index = ArchiveJson::decode<ArchiveIndex>(*files.at(QStringLiteral("index.json")));
        // A fresh archive's index is written with schema version 1 and holds exactly the saved
        // record.
        QCOMPARE(index.schemaVersion, 1);
        QCOMPARE(index.recordings, QList<RecordingRecord>{record});
        // The raw index bytes contain the title as written, so the slash is not escaped in the
        // JSON.
        QVERIFY(files.at(QStringLiteral("index.json"))->contains("First / meeting"));

        // The lock file stays after the save; only the journal and any staging folder are removed.
        QVERIFY(QFileInfo(archive.paths.root + QStringLiteral("/.archive-write.lock")).isFile());
        QVERIFY(!QFileInfo::exists(archive.journal()));
        QVERIFY(archive.stagingFolders().isEmpty());
    }

    void journalJsonForm()
    {
        // The four snapshots cover text contents, an absent file, bytes that are not valid UTF-8,
        // and an empty file. The explicit length of 10 keeps the leading zero byte.
        const ArchiveJournal journal{recordingId(7),
                                     {{QStringLiteral("recording.json"), QByteArray("{\"a\": \"b/c\"}\n")},
                                      {QStringLiteral("transcript.md"), std::nullopt},
                                      {QStringLiteral("summary.md"), QByteArray("\x00\xff\xfe binary", 10)},
                                      {QStringLiteral("index.json"), QByteArray()}}};
        const QByteArray json = journal.toJson();
        QCOMPARE(ArchiveJournal::fromJson(json), journal);

        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // QJsonObject lists keys in sorted order, so this checks that exactly these two keys
        // exist, not the order in which they appear in the bytes.
        QCOMPARE(object.keys(), (QStringList{QStringLiteral("files"), QStringLiteral("recordingID")}));
        // The identity is written in upper case without braces.
        QCOMPARE(object.value(QStringLiteral("recordingID")).toString(), QStringLiteral("5EED0007-1234-4ABC-8F01-020304050607"));
        const QJsonArray files = object.value(QStringLiteral("files")).toArray();
        // Contents are written as a Base64 string of the snapshot's bytes.
        QCOMPARE(files[0].toObject().value(QStringLiteral("contents")).toString(), QStringLiteral("eyJhIjogImIvYyJ9Cg=="));
        // An absent file leaves out the contents key, while an empty file writes an empty string,
        // so the two stay distinct.
        QVERIFY(!files[1].toObject().contains(QStringLiteral("contents")));
        QCOMPARE(files[3].toObject().value(QStringLiteral("contents")).toString(), QString());

        // A null contents reads as an absent file.
        const ArchiveJournal withNull = ArchiveJournal::fromJson(
            "{\"files\": [{\"name\": \"recording.json\", \"contents\": null}], \"recordingID\": \"5eed0007-1234-4abc-8f01-020304050607\"}");
        QCOMPARE(withNull.recordingId, recordingId(7));
        QCOMPARE(withNull.files, (QList<ArchiveSnapshot>{{QStringLiteral("recording.json"), std::nullopt}}));
    }

    // A file-size limit makes real writes fail part-way, the way a full disk does.
    void failedWriteOnDiskIsRolledBack_data()
    {
        QTest::addColumn<bool>("journalTooLarge");
        QTest::newRow("index.json cannot be written") << false;
        QTest::newRow("journal cannot be written") << true;
    }

    void failedWriteOnDiskIsRolledBack()
    {
        QFETCH(bool, journalTooLarge);
        // The 64 KiB cap on file size is applied only around the failing save.
        constexpr rlim_t limit = 64 * 1024;
        Archive archive;
        // Enough records for an index well over the limit; the recording's own files stay under it.
        QList<RecordingRecord> many;
        // The 120 extra records have transcripts but no summaries, so the index grows past the cap
        // while the recording's own files stay under it.
        for (int i = 0; i < 120; ++i)
            many << makeRecording(100 + i, QStringLiteral("bulk %1").arg(i), utc(1'600'000'000 + i), true, false);
        const RecordingRecord record = makeRecording(1, QStringLiteral("v1"), utc(1'700'000'000));
        many << record;
        // With a first save done, the next journal must carry the existing index as a snapshot and
        // cannot be written. Without it, the journal holds no contents and fits, so the failure
        // comes later, at index.json.
        if (journalTooLarge) {
            // The next journal carries this index, so it cannot be written at all.
            archive.writer.saveSynchronously(record, many, archive.paths);
        }
        const FileStates states = archive.states(record.id);

        struct sigaction ignore = {}, previousAction;
        // SIGXFSZ is ignored so that exceeding the cap makes the write report an error instead of
        // ending the process.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previousAction);
        struct rlimit previous;
        ::getrlimit(RLIMIT_FSIZE, &previous);
        struct rlimit capped = previous;
        // Only the soft limit is lowered, so the saved limits can be put back afterwards.
        capped.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &capped);
        const RecordingRecord next = makeRecording(1, QStringLiteral("v2"), utc(1'700'000'000));
        many.last() = next;
        const QString failure = failureOf([&] { archive.writer.saveSynchronously(next, many, archive.paths); });
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::sigaction(SIGXFSZ, &previousAction, nullptr);

        // The cap and the signal action are restored before any check, because a failing QCOMPARE
        // returns at once. The failure surfaces as a file system error in both rows.
        QCOMPARE(failure, QStringLiteral("file system"));
        QCOMPARE(archive.states(record.id), states);
        QVERIFY(!QFileInfo::exists(archive.journal()));
        QVERIFY(archive.stagingFolders().isEmpty());
        // No half-written temporary file is left to fill the disk further.
        const QString folder = QFileInfo(archive.file(QStringLiteral("recording.json"), record.id)).absolutePath();
        // Neither the root nor the recording folder keeps a partly written temporary file.
        for (const QString &path : {archive.paths.root, folder})
            QCOMPARE(QDir(path).entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    void unencodableRecordChangesNothing()
    {
        Archive archive;
        const RecordingRecord first = makeRecording(2, QStringLiteral("kept"), utc(1'600'000'000));
        archive.writer.saveSynchronously(first, {first}, archive.paths);
        const FileStates states = archive.states(first.id);
        RecordingRecord broken = makeRecording(1, QStringLiteral("broken"), utc(1'700'000'000));
        // JSON has no representation for infinity, so encoding this transcript fails.
        broken.transcript->segments[1].end = std::numeric_limits<double>::infinity();

        // The encoding error is raised before the other recording's files or the index are
        // touched.
        QCOMPARE(failureOf([&] { archive.writer.saveSynchronously(broken, {first, broken}, archive.paths); }),
                 QStringLiteral("encoding"));
        QCOMPARE(archive.states(first.id), states);
        // Only the new recording's folder is left behind, empty.
        const QString folder = QFileInfo(archive.file(QStringLiteral("recording.json"), broken.id)).absolutePath();
        // The new recording's folder is created before encoding fails and is left behind, but
        // empty.
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(!QFileInfo::exists(archive.journal()));
    }

    void obstacleStopsSaveBeforeAnyChange_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a file named Recordings") << QStringLiteral("Recordings");
        QTest::newRow("a folder in place of transcript.md") << QStringLiteral("transcript.md");
    }

    void obstacleStopsSaveBeforeAnyChange()
    {
        QFETCH(QString, obstacle);
        Archive archive;
        const RecordingRecord record = makeRecording(1, QStringLiteral("v1"), utc(1'700'000'000));
        // A plain file named Recordings stops the recording folder from being created. In the
        // other row, a folder stands where a file must be replaced.
        if (obstacle == QStringLiteral("Recordings")) {
            archive.put(archive.paths.root + QStringLiteral("/Recordings"), "not a folder");
        } else {
            archive.writer.saveSynchronously(record, {record}, archive.paths);
            const QString path = archive.file(obstacle, record.id);
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
        }
        const FileStates states = archive.states(record.id);
        const RecordingRecord next = makeRecording(1, QStringLiteral("v2"), utc(1'700'000'000));
        // Both obstacles surface as a file system error, with every file and the journal as
        // before.
        QCOMPARE(failureOf([&] { archive.writer.saveSynchronously(next, {next}, archive.paths); }), QStringLiteral("file system"));
        QCOMPARE(archive.states(record.id), states);
        QVERIFY(!QFileInfo::exists(archive.journal()));
    }

    void missingArtifactsAreRemoved()
    {
        Archive archive;
        const QDateTime when = utc(1'700'000'000);
        RecordingRecord record = makeRecording(1, QStringLiteral("v1"), when);
        archive.writer.saveSynchronously(record, {record}, archive.paths);

        // The second state drops the transcript, and the save must delete the transcript files,
        // not leave the old ones.
        record = makeRecording(1, QStringLiteral("v2"), when, /*withTranscript=*/false, /*withSummary=*/true);
        archive.writer.saveSynchronously(record, {record}, archive.paths);
        FileStates files = archive.states(record.id);
        QVERIFY(!files.at(QStringLiteral("transcript.json")));
        QVERIFY(!files.at(QStringLiteral("transcript.md")));
        QCOMPARE(files.at(QStringLiteral("summary.json")), ArchiveJson::encode(*record.summary));

        // The third state drops the summary too, leaving only the recording's own files.
        record = makeRecording(1, QStringLiteral("v3"), when, false, false);
        archive.writer.saveSynchronously(record, {record}, archive.paths);
        files = archive.states(record.id);
        QVERIFY(!files.at(QStringLiteral("summary.json")));
        QVERIFY(!files.at(QStringLiteral("summary.md")));
        QCOMPARE(files.at(QStringLiteral("recording.json")), ArchiveJson::encode(record));
    }

    void indexIsNewestFirstAndStable()
    {
        Archive archive;
        const RecordingRecord oldest = makeRecording(1, QStringLiteral("oldest"), utc(1'600'000'000), false, false);
        const RecordingRecord tieFirst = makeRecording(2, QStringLiteral("tie first"), utc(1'650'000'000), false, false);
        const RecordingRecord newest = makeRecording(3, QStringLiteral("newest"), utc(1'700'000'000), false, false);
        // Two records share a time. tieFirst comes before tieSecond in the list passed in, and
        // that order must survive sorting.
        const RecordingRecord tieSecond = makeRecording(4, QStringLiteral("tie second"), utc(1'650'000'000), false, false);

        archive.writer.saveSynchronously(tieSecond, {oldest, tieFirst, newest, tieSecond}, archive.paths);
        QList<QUuid> order;
        for (const RecordingRecord &r : ArchiveJson::decode<ArchiveIndex>(*archive.states(tieSecond.id).at(QStringLiteral("index.json"))).recordings)
            order << r.id;
        // Newest first, with equal times kept in input order: the 1,700,000,000 record, then the
        // two at 1,650,000,000 as given, then the oldest.
        QCOMPARE(order, (QList<QUuid>{newest.id, tieFirst.id, tieSecond.id, oldest.id}));

        // The index holds only the list passed in, so an empty list writes an empty index even for
        // the record being saved.
        archive.writer.saveSynchronously(tieSecond, {}, archive.paths);
        QVERIFY(ArchiveJson::decode<ArchiveIndex>(*archive.states(tieSecond.id).at(QStringLiteral("index.json"))).recordings.isEmpty());
    }

    void failingHookLeavesEveryFileAsBefore_data()
    {
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<bool>("newRecording");
        // Each managed name gets two rows, failing either an update of an existing recording or
        // the first save of a new one.
        for (const QString &name : ArchiveWriter::names()) {
            QTest::addRow("changed recording, %s", qPrintable(name)) << name << false;
            QTest::addRow("new recording, %s", qPrintable(name)) << name << true;
        }
    }

    void failingHookLeavesEveryFileAsBefore()
    {
        QFETCH(QString, failAt);
        QFETCH(bool, newRecording);
        // The hook stays disarmed for the setup save, so only the save under test fails.
        bool armed = false;
        Archive archive([&](const QString &name) {
            if (armed && name == failAt)
                throw HookFailure(name);
        });
        // Earlier state: recording 1 with transcript and report; recording 1 then changes to
        // a new report and no transcript, or recording 2 is saved for the first time.
        const RecordingRecord first = makeRecording(1, QStringLiteral("before"), utc(1'700'000'000));
        archive.writer.saveSynchronously(first, {first}, archive.paths);
        // The update drops the transcript and keeps the summary. The new recording has a
        // transcript and no summary, so both rows write some files and remove others.
        const RecordingRecord changed = newRecording
            ? makeRecording(2, QStringLiteral("after"), utc(1'710'000'000), true, false)
            : makeRecording(1, QStringLiteral("after"), utc(1'700'000'000), false, true);
        const FileStates before = archive.states(changed.id);
        const FileStates otherBefore = archive.states(first.id);

        armed = true;
        // For a new recording the index must list both records; for an update it lists the changed
        // one only.
        const QList<RecordingRecord> all = newRecording ? QList{first, changed} : QList{changed};
        QCOMPARE(failureOf([&] { archive.writer.saveSynchronously(changed, all, archive.paths); }),
                 QStringLiteral("refused ") + failAt);

        // Both recordings' files, including index.json, match their states before the failed save,
        // and no journal or staging folder remains.
        QCOMPARE(archive.states(changed.id), before);
        QCOMPARE(archive.states(first.id), otherBefore);
        QVERIFY(!QFileInfo::exists(archive.journal()));
        QVERIFY(archive.stagingFolders().isEmpty());
    }

    void failedRollBackKeepsJournalForRecovery()
    {
        Archive *self = nullptr;
        bool armed = false;
        const QUuid id = recordingId(1);
        // The failing step also puts a folder where recording.json was, so the roll-back
        // cannot put the old file back either.
        Archive archive([&](const QString &name) {
            if (!armed || name != QStringLiteral("index.json"))
                return;
            // Before throwing, the hook replaces recording.json with a folder, so the roll-back
            // meets an obstacle it cannot remove.
            QFile::remove(self->file(QStringLiteral("recording.json"), id));
            QDir().mkdir(self->file(QStringLiteral("recording.json"), id));
            throw HookFailure(name);
        });
        self = &archive;
        const RecordingRecord before = makeRecording(1, QStringLiteral("before"), utc(1'700'000'000));
        archive.writer.saveSynchronously(before, {before}, archive.paths);
        const FileStates states = archive.states(id);

        armed = true;
        const RecordingRecord after = makeRecording(1, QStringLiteral("after"), utc(1'700'000'000), false, true);
        // The reported error is the file system failure of the roll-back, not the hook's own
        // refusal.
        QCOMPARE(failureOf([&] { archive.writer.saveSynchronously(after, {after}, archive.paths); }),
                 QStringLiteral("file system"));
        // The journal is kept, because the old contents could not all be restored.
        QVERIFY(QFileInfo::exists(archive.journal()));

        // Still in the way: recovery fails too and keeps the journal.
        QCOMPARE(failureOf([&] { ArchiveWriter::recover(archive.paths); }), QStringLiteral("file system"));
        // Recovery leaves the journal in place while it cannot finish.
        QVERIFY(QFileInfo::exists(archive.journal()));

        // Once the obstacle is gone, recovery restores every managed file to the state before the
        // save and deletes the journal.
        QVERIFY(QDir().rmdir(archive.file(QStringLiteral("recording.json"), id)));
        ArchiveWriter::recover(archive.paths);
        QCOMPARE(archive.states(id), states);
        QVERIFY(!QFileInfo::exists(archive.journal()));
    }

    void leftoverJournalIsRolledBack_data()
    {
        // The same leftover journal is handled either by an explicit recover or by the next save,
        // which recovers first.
        QTest::addColumn<bool>("bySave");
        QTest::newRow("recover") << false;
        QTest::newRow("next save") << true;
    }

    void leftoverJournalIsRolledBack()
    {
        QFETCH(bool, bySave);
        Archive archive;
        const RecordingRecord before = makeRecording(1, QStringLiteral("before"), utc(1'700'000'000), true, false);
        archive.writer.saveSynchronously(before, {before}, archive.paths);
        const FileStates states = archive.states(before.id);

        // What a save interrupted half-way leaves: its journal and a mix of files.
        ArchiveJournal journal{before.id, {}};
        // The journal records the pre-save contents of each file; the summary files are nullopt
        // because this recording had no summary.
        for (const QString &name : ArchiveWriter::names())
            journal.files.append({name, states.at(name)});
        archive.put(archive.journal(), journal.toJson());
        const RecordingRecord after = makeRecording(1, QStringLiteral("after"), utc(1'700'000'000));
        // The planted mix is a finished recording.json, a partly written transcript.md and a
        // summary.json that did not exist before, the state an interrupted save can leave.
        archive.put(archive.file(QStringLiteral("recording.json"), before.id), ArchiveJson::encode(after));
        archive.put(archive.file(QStringLiteral("transcript.md"), before.id), "half-writ");
        archive.put(archive.file(QStringLiteral("summary.json"), before.id), ArchiveJson::encode(*after.summary));

        if (bySave) {
            const RecordingRecord other = makeRecording(2, QStringLiteral("other"), utc(1'600'000'000));
            // The save of another recording first rolls back the leftover journal and then saves
            // its own record.
            archive.writer.saveSynchronously(other, {before, other}, archive.paths);
            QCOMPARE(archive.states(other.id).at(QStringLiteral("recording.json")), ArchiveJson::encode(other));
            FileStates rolledBack = archive.states(before.id);
            // index.json is left out of the comparison because the new save rewrote it to list
            // both recordings.
            rolledBack.erase(QStringLiteral("index.json"));
            FileStates expected = states;
            expected.erase(QStringLiteral("index.json"));
            QCOMPARE(rolledBack, expected);
        } else {
            // recover restores all six files exactly, index.json included.
            ArchiveWriter::recover(archive.paths);
            QCOMPARE(archive.states(before.id), states);
        }
        QVERIFY(!QFileInfo::exists(archive.journal()));
    }

    void recoverWithoutJournalChangesNothing()
    {
        Archive archive;
        const RecordingRecord record = makeRecording(1, QStringLiteral("kept"), utc(1'700'000'000));
        archive.writer.saveSynchronously(record, {record}, archive.paths);
        const FileStates states = archive.states(record.id);
        // Without a journal, recovery changes no file.
        ArchiveWriter::recover(archive.paths);
        QCOMPARE(archive.states(record.id), states);
    }

    void unusableJournalIsRefusedAndKept_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QString>("expected");

        const QUuid id = recordingId(1);
        // Builds journal bytes with the given snapshots; a null owner means recordingId(1), the
        // recording saved in the test.
        const auto withFiles = [&](const QList<ArchiveSnapshot> &files, QUuid owner = {}) {
            return ArchiveJournal{owner.isNull() ? id : owner, files}.toJson();
        };
        QList<ArchiveSnapshot> empty;
        // The baseline lists the six names in writer order with nothing recorded, which is valid
        // by itself.
        for (const QString &name : ArchiveWriter::names())
            empty.append({name, std::nullopt});

        QList<ArchiveSnapshot> swapped = empty;
        // Each variant changes one thing: order, count, spelling, owner, decodability or schema
        // version.
        swapped.swapItemsAt(1, 2);
        QList<ArchiveSnapshot> missing = empty;
        missing.removeLast();
        QList<ArchiveSnapshot> extra = empty;
        extra.append({QStringLiteral("original.m4a"), QByteArray("audio")});
        QList<ArchiveSnapshot> renamed = empty;
        renamed[0].name = QStringLiteral("Recording.json");
        QList<ArchiveSnapshot> foreign = empty;
        // The recording.json snapshot decodes but belongs to recording 2, not to the journal's
        // recording.
        foreign[0].contents = ArchiveJson::encode(makeRecording(2, QStringLiteral("other"), utc(1'700'000'000)));
        QList<ArchiveSnapshot> undecodable = empty;
        undecodable[3].contents = QByteArray("{\"route\": \"LM Studio\"}");
        QList<ArchiveSnapshot> futureIndex = empty;
        futureIndex[5].contents = QByteArray("{\"schemaVersion\": 2, \"recordings\": []}");

        QTest::newRow("names out of order") << withFiles(swapped) << corruptFile;
        QTest::newRow("a name missing") << withFiles(missing) << corruptFile;
        QTest::newRow("an extra name") << withFiles(extra) << corruptFile;
        QTest::newRow("a name in another case") << withFiles(renamed) << corruptFile;
        QTest::newRow("foreign recording") << withFiles(foreign) << corruptFile;
        QTest::newRow("snapshot does not decode") << withFiles(undecodable) << QStringLiteral("decoding");
        QTest::newRow("index of another version") << withFiles(futureIndex) << QStringLiteral("schema");
        QTest::newRow("not JSON") << QByteArray("{\"files\": [") << QStringLiteral("decoding");
        // The string replacement adds a contents value that is not Base64 to the index.json entry.
        // It relies on toJson writing the name with exactly this spacing.
        QTest::newRow("not Base64")
            << QByteArray(withFiles(empty)).replace("\"name\": \"index.json\"", "\"contents\": \"@@\", \"name\": \"index.json\"")
            << QStringLiteral("decoding");
        // A journal without the recording identity fails to decode.
        QTest::newRow("no identity") << QByteArray("{\"files\": []}") << QStringLiteral("decoding");
    }

    void unusableJournalIsRefusedAndKept()
    {
        QFETCH(QByteArray, journal);
        QFETCH(QString, expected);
        Archive archive;
        const RecordingRecord record = makeRecording(1, QStringLiteral("kept"), utc(1'700'000'000));
        archive.writer.saveSynchronously(record, {record}, archive.paths);
        const FileStates states = archive.states(record.id);
        archive.put(archive.journal(), journal);

        // Recovery fails without applying any snapshot.
        QCOMPARE(failureOf([&] { ArchiveWriter::recover(archive.paths); }), expected);
        // Every later save is refused the same way until someone deals with the journal.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(failureOf([&] { archive.writer.saveSynchronously(record, {record}, archive.paths); }), expected);
        }
        QCOMPARE(archive.states(record.id), states);
        QFile f(archive.journal());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The journal's bytes are unchanged, so whoever deals with it by hand still sees what was
        // left.
        QCOMPARE(f.readAll(), journal);
    }

    void saveRefusesWhatItCannotRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected");
        // Each row damages one file the save must read before writing; the result is a schema
        // error, a decoding error, or the file error used for a foreign record.
        QTest::newRow("index of another version")
            << QStringLiteral("index.json") << QByteArray("{\"recordings\": [], \"schemaVersion\": 2}") << QStringLiteral("schema");
        QTest::newRow("damaged index") << QStringLiteral("index.json") << QByteArray("{\"recordings\": [") << QStringLiteral("decoding");
        QTest::newRow("damaged transcript") << QStringLiteral("transcript.json") << QByteArray("[]") << QStringLiteral("decoding");
        // An empty summary.json is treated as damage, not as an absent file.
        QTest::newRow("damaged report") << QStringLiteral("summary.json") << QByteArray("") << QStringLiteral("decoding");
        QTest::newRow("record of another recording")
            << QStringLiteral("recording.json")
            << ArchiveJson::encode(makeRecording(2, QStringLiteral("other"), utc(1'700'000'000))) << corruptFile;
    }

    void saveRefusesWhatItCannotRead()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        Archive archive;
        const RecordingRecord record = makeRecording(1, QStringLiteral("v1"), utc(1'700'000'000));
        archive.writer.saveSynchronously(record, {record}, archive.paths);
        // The damaged file is planted after a good save, so the other managed files are present
        // and valid.
        archive.put(archive.file(name, record.id), contents);
        const FileStates states = archive.states(record.id);

        const RecordingRecord next = makeRecording(1, QStringLiteral("v2"), utc(1'700'000'000));
        // Two attempts give the same error, so a refused save leaves nothing behind that changes
        // the next one.
        for (int attempt = 0; attempt < 2; ++attempt)
            QCOMPARE(failureOf([&] { archive.writer.saveSynchronously(next, {next}, archive.paths); }), expected);
        QCOMPARE(archive.states(record.id), states);
        QVERIFY(!QFileInfo::exists(archive.journal()));
        QVERIFY(archive.stagingFolders().isEmpty());
    }

    void lockHeldByAnotherProcessStopsSavesAtOnce()
    {
        Archive archive;
        const RecordingRecord record = makeRecording(1, QStringLiteral("v1"), utc(1'700'000'000));
        archive.writer.saveSynchronously(record, {record}, archive.paths);
        const FileStates states = archive.states(record.id);
        const RecordingRecord next = makeRecording(1, QStringLiteral("v2"), utc(1'700'000'000));
        {
            LockHolder holder(lockPath(archive.paths));
            // Both the save and recovery fail at once with the same file error while another
            // process holds the lock, and no file changes.
            QCOMPARE(failureOf([&] { archive.writer.saveSynchronously(next, {next}, archive.paths); }),
                     QStringLiteral("file error 255"));
            QCOMPARE(failureOf([&] { ArchiveWriter::recover(archive.paths); }), QStringLiteral("file error 255"));
            QCOMPARE(archive.states(record.id), states);
        }
        // Once the holder has exited, the same save goes through.
        archive.writer.saveSynchronously(next, {next}, archive.paths);
        QCOMPARE(archive.states(record.id).at(QStringLiteral("recording.json")), ArchiveJson::encode(next));
    }

    void linkInPlaceOfLockStopsSavesAndRecovery()
    {
        Archive archive;
        // The root must exist before a link can be put in place of its lock file.
        QVERIFY(QDir().mkpath(archive.paths.root));
        const QString target = archive.dir.path() + QStringLiteral("/target");
        QVERIFY(QFile::link(target, lockPath(archive.paths)));
        const RecordingRecord record = makeRecording(1, QStringLiteral("v1"), utc(1'700'000'000));
        const QString noPermission = QStringLiteral("file error 513");
        QCOMPARE(failureOf([&] { archive.writer.saveSynchronously(record, {record}, archive.paths); }), noPermission);
        QCOMPARE(failureOf([&] { ArchiveWriter::recover(archive.paths); }), noPermission);
        // Neither save nor recovery created the link's target, and the save stopped before making
        // the Recordings folder.
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(archive.paths.root + QStringLiteral("/Recordings")));
    }

    void leftoverStagingFolderIsIgnored()
    {
        Archive archive;
        const QString leftover = archive.paths.root + QStringLiteral("/.archive-staging-0D2C1A57-8B2E-4E0F-9A53-3B1F6C1B2A90");
        // The leftover staging folder holds a damaged file, which would fail to decode if anything
        // read it.
        archive.put(leftover + QStringLiteral("/undo.json"), "{\"files\": [");
        const RecordingRecord record = makeRecording(1, QStringLiteral("v1"), utc(1'700'000'000));
        archive.writer.saveSynchronously(record, {record}, archive.paths);
        ArchiveWriter::recover(archive.paths);
        // Neither the save nor recover reads or removes a staging folder left from earlier; it
        // stays exactly where it was.
        QCOMPARE(archive.stagingFolders(), QStringList{QFileInfo(leftover).fileName()});
        QCOMPARE(archive.states(record.id).at(QStringLiteral("recording.json")), ArchiveJson::encode(record));
    }

    void savesRunOnTheQueueInOrder()
    {
        QMutex mutex;
        QStringList previousTitles;
        QSet<QThread *> threads;
        Archive *self = nullptr;
        // Each save notes the title it is about to replace and the thread it runs on.
        Archive archive([&](const QString &name) {
            // Only the recording.json step is observed, where the hook reads the title about to be
            // replaced. The mutex guards the lists because the hook runs on the queue's thread.
            if (name != QStringLiteral("recording.json"))
                return;
            QFile f(self->file(name, recordingId(1)));
            const QString previous = f.open(QIODevice::ReadOnly)
                ? ArchiveJson::decode<RecordingRecord>(f.readAll()).title
                : QStringLiteral("none");
            const QMutexLocker locker(&mutex);
            previousTitles << previous;
            threads << QThread::currentThread();
        });
        self = &archive;

        std::vector<QCoro::Task<>> saves;
        for (int i = 1; i <= 4; ++i) {
            const RecordingRecord record = makeRecording(1, QString::number(i), utc(1'700'000'000), false, false);
            // The four tasks are not awaited until later, yet the recorded titles show they ran in
            // order before the blocking save.
            saves.push_back(archive.writer.save(record, {record}, archive.paths));
        }
        // A blocking save issued after them still waits its turn behind them.
        const RecordingRecord last = makeRecording(1, QStringLiteral("5"), utc(1'700'000'000), false, false);
        // The blocking save returns only after its own turn on the queue, so all five hook calls
        // have happened by the time the checks run.
        archive.writer.saveSynchronously(last, {last}, archive.paths);
        for (auto &save : saves)
            runTask(std::move(save));

        // Each save saw the title left by the one before it, so the saves ran one at a time in the
        // order issued.
        QCOMPARE(previousTitles, (QStringList{QStringLiteral("none"), QStringLiteral("1"), QStringLiteral("2"),
                                             QStringLiteral("3"), QStringLiteral("4")}));
        // All hook calls ran on one thread, and it is not the test's thread.
        QCOMPARE(threads.size(), 1);
        QVERIFY(!threads.contains(QThread::currentThread()));
    }

    void awaitedSaveRethrowsItsError()
    {
        Archive archive([](const QString &name) {
            if (name == QStringLiteral("summary.md"))
                throw HookFailure(name);
        });
        const RecordingRecord record = makeRecording(1, QStringLiteral("v1"), utc(1'700'000'000));
        // The hook's error reaches the caller through the awaited task, not only through the
        // blocking call.
        QCOMPARE(failureOf([&] { runTask(archive.writer.save(record, {record}, archive.paths)); }),
                 QStringLiteral("refused summary.md"));
        // recording.json was written before summary.md failed, and the roll-back removed it, since
        // this recording had no files before.
        QVERIFY(!archive.states(record.id).at(QStringLiteral("recording.json")));
    }
};

QTEST_GUILESS_MAIN(TestArchiveWriter)
#include "tst_archive_writer.moc"
