#pragma once

#include "archive/ArchiveJournal.h"
#include "archive/ArchivePaths.h"
#include "archive/RecordingRecord.h"
#include "archive/SerialWorkQueue.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvel {

// The one way a recording's files and index.json are saved. A save replaces up to six files
// (recording.json, transcript.json/.md, summary.json/.md, index.json) all or nothing: an undo
// journal of their earlier bytes is synced to disk before the first one is touched and rolled
// back after a failure, or after an interruption by the next save or the next load. An
// exclusive lock file keeps a second writer off the archive. The writer never deletes a
// recording folder and touches no other file of the archive.
class ArchiveWriter final
{
public:
    using Journal = ArchiveJournal;
    using Snapshot = ArchiveSnapshot;
    // Called with each managed file name just before that file is written or removed; an
    // exception aborts the save, which is rolled back. Tests use it to fail at a chosen file.
    using BeforeWrite = std::function<void(const QString &name)>;

    static constexpr const char *journalFileName = ".archive-transaction.json";
    static constexpr const char *stagingPrefix = ".archive-staging-";
    static constexpr const char *stagingJournalName = "undo.json";
    static constexpr const char *recordingsFolderName = "Recordings";

    // The managed files, in the order in which every step walks them. index.json lies in the
    // root, the others in Recordings/<UUID>/.
    static const QStringList &names();

    // `queue` runs every save, one after another; it must outlive the writer.
    explicit ArchiveWriter(SerialWorkQueue &queue, BeforeWrite beforeWrite = {});

    // Saves `record` and rewrites index.json from `recordings`, which must already hold the
    // record in its new state (nothing is merged here). Runs on the queue; the calling
    // coroutine resumes on its own thread once the save has run, and the save's error, if
    // any, is thrown there.
    QCoro::Task<> save(RecordingRecord record, QList<RecordingRecord> recordings, ArchivePaths paths);

    // The same save, with the calling thread blocked until the queue has run it.
    void saveSynchronously(const RecordingRecord &record, const QList<RecordingRecord> &recordings,
                           const ArchivePaths &paths);

    // Under the archive lock, rolls back an interrupted save if its journal is still there.
    // Runs on the calling thread, outside the queue. The store calls it before loading.
    static void recover(const ArchivePaths &paths);

    // Newest `recordedAt` first; records with equal dates keep the caller's order.
    static QList<RecordingRecord> sortedNewestFirst(QList<RecordingRecord> recordings);

private:
    template<typename Action>
    static void withLock(const ArchivePaths &paths, Action action);
    static void write(const RecordingRecord &record, const QList<RecordingRecord> &recordings,
                      const ArchivePaths &paths, const BeforeWrite &beforeWrite);
    // `currentIndex` is index.json as write() read and checked it under the same lock.
    static void writeLocked(const RecordingRecord &record, const QList<RecordingRecord> &recordings,
                            const ArchivePaths &paths, const BeforeWrite &beforeWrite,
                            const std::optional<QByteArray> &currentIndex);
    static void saveJournal(const Journal &journal, const ArchivePaths &paths, bool indexChecked);
    // `indexChecked`: the index snapshot is known to decode, having just been read and decoded
    // under the lock; decoding it again would double the cost of a save in a large archive.
    static void validate(const Journal &journal, bool indexChecked = false);
    static void restore(const Journal &journal, const ArchivePaths &paths);
    static void rollBackLeftoverJournal(const ArchivePaths &paths);

    SerialWorkQueue &m_queue;
    BeforeWrite m_beforeWrite;
};

} // namespace corvel
