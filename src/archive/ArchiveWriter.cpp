#include "archive/ArchiveWriter.h"

#include "archive/ArchiveFileError.h"
#include "archive/ArchiveIndex.h"
#include "archive/ArchiveJson.h"
#include "archive/ArchiveLock.h"
#include "support/DurableFile.h"
#include "support/FileSystemError.h"
#include "archive/MarkdownRenderer.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvel {

namespace {

constexpr qsizetype managedFileCount = 6;
constexpr qsizetype indexSlot = 5;

const QString recordingName = QStringLiteral("recording.json");
const QString transcriptJsonName = QStringLiteral("transcript.json");
const QString transcriptMarkdownName = QStringLiteral("transcript.md");
const QString summaryJsonName = QStringLiteral("summary.json");
const QString summaryMarkdownName = QStringLiteral("summary.md");
const QString indexName = QStringLiteral("index.json");

QString inRoot(const ArchivePaths &paths, const QString &name)
{
    return paths.root + QLatin1Char('/') + name;
}

QString recordingsFolder(const ArchivePaths &paths)
{
    return inRoot(paths, QLatin1String(ArchiveWriter::recordingsFolderName));
}

QString recordingFolder(const ArchivePaths &paths, const QUuid &id)
{
    return recordingsFolder(paths) + QLatin1Char('/') + id.toString(QUuid::WithoutBraces).toUpper();
}

QString journalPath(const ArchivePaths &paths)
{
    return inRoot(paths, QLatin1String(ArchiveWriter::journalFileName));
}

QString locate(const QString &name, const ArchivePaths &paths, const QUuid &id)
{
    if (name == indexName)
        return inRoot(paths, name);
    return recordingFolder(paths, id) + QLatin1Char('/') + name;
}

// Everything that has just been replaced or removed reaches the disk before the journal that
// could undo it goes away: the recording's folder, Recordings/ (which may have gained that
// folder) and the root (index.json).
void syncAfterReplacing(const ArchivePaths &paths, const QUuid &id)
{
    DurableFile::syncDirectory(recordingFolder(paths, id));
    DurableFile::syncDirectory(recordingsFolder(paths));
    DurableFile::syncDirectory(paths.root);
}

void removeJournal(const ArchivePaths &paths)
{
    DurableFile::removeIfExists(journalPath(paths));
    // Once the journal is gone the files stand as they are and nothing may be rolled back any
    // more: with no journal on disk, a roll-back cut short would leave a mix. So a failure to
    // sync the removal is not an error of the save: if the removal is lost with the power, the
    // journal comes back and the next load rolls the whole save back, which is as consistent.
    try {
        DurableFile::syncDirectory(paths.root);
    } catch (const FileSystemError &error) {
        qWarning().noquote() << error.userMessage();
    }
}

// Removes the staging folder however saveJournal ends; a failure here changes nothing that
// matters, since the writer never reads staging folders.
struct StagingFolderCleanup
{
    QString path;
    ~StagingFolderCleanup() { QDir(path).removeRecursively(); }
};

} // namespace

const QStringList &ArchiveWriter::names()
{
    static const QStringList list{recordingName,   transcriptJsonName, transcriptMarkdownName,
                                  summaryJsonName, summaryMarkdownName, indexName};
    return list;
}

ArchiveWriter::ArchiveWriter(SerialWorkQueue &queue, BeforeWrite beforeWrite)
    : m_queue(queue)
    , m_beforeWrite(std::move(beforeWrite))
{
}

QCoro::Task<> ArchiveWriter::save(RecordingRecord record, QList<RecordingRecord> recordings, ArchivePaths paths)
{
    // The job and its task are named locals: GCC 12 destroys some temporaries of a co_await
    // expression twice.
    auto job = [record = std::move(record), recordings = std::move(recordings), paths = std::move(paths),
                beforeWrite = m_beforeWrite] { write(record, recordings, paths, beforeWrite); };
    auto done = m_queue.run(std::move(job));
    co_await std::move(done);
}

void ArchiveWriter::saveSynchronously(const RecordingRecord &record, const QList<RecordingRecord> &recordings,
                                      const ArchivePaths &paths)
{
    m_queue.runAndWait([&] { write(record, recordings, paths, m_beforeWrite); });
}

void ArchiveWriter::recover(const ArchivePaths &paths)
{
    withLock(paths, [&] { rollBackLeftoverJournal(paths); });
}

QList<RecordingRecord> ArchiveWriter::sortedNewestFirst(QList<RecordingRecord> recordings)
{
    std::stable_sort(recordings.begin(), recordings.end(),
                     [](const RecordingRecord &a, const RecordingRecord &b) { return a.recordedAt > b.recordedAt; });
    return recordings;
}

template<typename Action>
void ArchiveWriter::withLock(const ArchivePaths &paths, Action action)
{
    const ArchiveLock lock = ArchiveLock::acquire(paths);
    action();
}

void ArchiveWriter::write(const RecordingRecord &record, const QList<RecordingRecord> &recordings,
                          const ArchivePaths &paths, const BeforeWrite &beforeWrite)
{
    withLock(paths, [&] {
        rollBackLeftoverJournal(paths);

        // Never save over an index this version cannot read: it may hold a newer app's data.
        const std::optional<QByteArray> index = DurableFile::readIfExists(inRoot(paths, indexName));
        if (index)
            ArchiveJson::decode<ArchiveIndex>(*index);

        writeLocked(record, recordings, paths, beforeWrite, index);
    });
}

void ArchiveWriter::rollBackLeftoverJournal(const ArchivePaths &paths)
{
    const QString path = journalPath(paths);
    if (!DurableFile::exists(path))
        return;
    restore(Journal::fromJson(DurableFile::read(path)), paths);
}

void ArchiveWriter::writeLocked(const RecordingRecord &record, const QList<RecordingRecord> &recordings,
                                const ArchivePaths &paths, const BeforeWrite &beforeWrite,
                                const std::optional<QByteArray> &currentIndex)
{
    const QStringList &managed = names();
    DurableFile::createDirectories(recordingFolder(paths, record.id));

    // Everything is encoded before anything is touched, so an encoding failure changes nothing.
    std::array<std::optional<QByteArray>, managedFileCount> contents;
    contents[0] = ArchiveJson::encode(record);
    if (record.transcript) {
        contents[1] = ArchiveJson::encode(*record.transcript);
        contents[2] = MarkdownRenderer::transcript(record, *record.transcript).toUtf8();
    }
    if (record.summary) {
        contents[3] = ArchiveJson::encode(*record.summary);
        contents[4] = MarkdownRenderer::summary(record, *record.summary).toUtf8();
    }
    contents[indexSlot] = ArchiveJson::encode(ArchiveIndex{1, sortedNewestFirst(recordings)});

    // Nothing else writes under the lock, so the index read by write() is still the file's.
    Journal journal{record.id, {}};
    for (const QString &name : managed) {
        journal.files.append(Snapshot{name, name == indexName ? currentIndex
                                                              : DurableFile::readIfExists(locate(name, paths, record.id))});
    }

    saveJournal(journal, paths, /*indexChecked=*/true);

    try {
        const QString journalFile = journalPath(paths);
        if (::chmod(QFile::encodeName(journalFile).constData(), 0600) != 0)
            throw FileSystemError(errno, QStringLiteral("set the permissions of"), journalFile);

        for (qsizetype slot = 0; slot < managedFileCount; ++slot) {
            const QString &name = managed[slot];
            if (beforeWrite)
                beforeWrite(name);
            const QString path = locate(name, paths, record.id);
            if (contents[slot])
                DurableFile::replaceAtomically(path, *contents[slot]);
            else
                DurableFile::removeIfExists(path);
        }
        syncAfterReplacing(paths, record.id);
        removeJournal(paths);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A failing roll-back throws its own error and leaves the journal for the next save
        // or load to try again.
        restore(journal, paths);
        std::rethrow_exception(failure);
    }
}

void ArchiveWriter::saveJournal(const Journal &journal, const ArchivePaths &paths, bool indexChecked)
{
    // A journal that fails validation is never written.
    validate(journal, indexChecked);

    const QString staging = inRoot(paths, QLatin1String(stagingPrefix)
                                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QByteArray stagingName = QFile::encodeName(staging);
    if (::mkdir(stagingName.constData(), 0700) != 0)
        throw FileSystemError(errno, QStringLiteral("create the folder"), staging);
    const StagingFolderCleanup cleanup{staging};
    // The umask may have narrowed the mode; the journal folder is owner-only regardless.
    if (::chmod(stagingName.constData(), 0700) != 0)
        throw FileSystemError(errno, QStringLiteral("set the permissions of"), staging);

    const QString undo = staging + QLatin1Char('/') + QLatin1String(stagingJournalName);
    const QByteArray undoName = QFile::encodeName(undo);
    int fd;
    do {
        fd = ::open(undoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw ArchiveFileError(ArchiveFileError::Code::fileWriteUnknown);

    try {
        journal.writeJson([&](QByteArrayView piece) { DurableFile::writeAll(fd, piece, undo); });
        if (::fsync(fd) != 0)
            throw FileSystemError(errno, QStringLiteral("sync"), undo);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw FileSystemError(errno, QStringLiteral("write"), undo);

    const QString destination = journalPath(paths);
    const QByteArray destinationName = QFile::encodeName(destination);
    if (::rename(undoName.constData(), destinationName.constData()) != 0)
        throw FileSystemError(errno, QStringLiteral("move the journal to"), destination);
    // The journal must be on disk as an entry of the root before any file it protects changes.
    // If that cannot be made sure of, the save stops here; no file has changed, so the journal
    // goes too: one left behind would say that a roll-back had failed.
    try {
        DurableFile::syncDirectory(paths.root);
    } catch (...) {
        ::unlink(destinationName.constData());
        throw;
    }
}

void ArchiveWriter::validate(const Journal &journal, bool indexChecked)
{
    const QStringList &managed = names();
    if (journal.files.size() != managed.size())
        throw ArchiveFileError(ArchiveFileError::Code::fileReadCorruptFile);
    for (qsizetype slot = 0; slot < managed.size(); ++slot) {
        if (journal.files[slot].name != managed[slot])
            throw ArchiveFileError(ArchiveFileError::Code::fileReadCorruptFile);
    }

    for (const Snapshot &snapshot : journal.files) {
        if (!snapshot.contents)
            continue;
        const QByteArray &bytes = *snapshot.contents;
        if (snapshot.name == recordingName) {
            if (ArchiveJson::decode<RecordingRecord>(bytes).id != journal.recordingId)
                throw ArchiveFileError(ArchiveFileError::Code::fileReadCorruptFile);
        } else if (snapshot.name == transcriptJsonName) {
            ArchiveJson::decode<TranscriptArtifact>(bytes);
        } else if (snapshot.name == summaryJsonName) {
            ArchiveJson::decode<SummaryArtifact>(bytes);
        } else if (snapshot.name == indexName && !indexChecked) {
            ArchiveJson::decode<ArchiveIndex>(bytes);
        }
    }
}

void ArchiveWriter::restore(const Journal &journal, const ArchivePaths &paths)
{
    validate(journal);
    DurableFile::createDirectories(recordingFolder(paths, journal.recordingId));
    for (const Snapshot &snapshot : journal.files) {
        const QString path = locate(snapshot.name, paths, journal.recordingId);
        if (snapshot.contents)
            DurableFile::replaceAtomically(path, *snapshot.contents);
        else
            DurableFile::removeIfExists(path);
    }
    syncAfterReplacing(paths, journal.recordingId);
    removeJournal(paths);
}

} // namespace corvel
