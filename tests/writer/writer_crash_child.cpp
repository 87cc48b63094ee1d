// A save loop to be killed. The process reads one command a line from standard input,
//     <run> <seed> [<step>:<file name>]
// and for each forks a worker that recovers the archive, as the application does when it
// loads it, and then saves recordings into it in an endless loop until it is killed. The
// worker writes "started <pid>" before the recovery and "ready" after it; the process writes
// "ended <signal>" when the worker has died. Before each save the worker appends
// "begin <number> <title>;" to the log and after it "done <number> <title>;", each with one
// write(2), so whoever kills it knows which states each recording may be in. A kill can cut
// such a write short (a write to a file stops between pages when a fatal signal arrives), so
// every record ends with ";" and every worker first ends the line its predecessor may have
// left unfinished. With the last field the worker kills itself just before that file of that
// save is written.
//
// Forking keeps a kill cheap: no new process image, no sanitizer start-up. The process itself
// starts no thread, so each worker begins as a clean single-threaded copy.
//
// Usage: writer_crash_child <archive root> <log file>

#include "WriterFixtures.h"

#include "archive/ArchiveIndex.h"
#include "archive/ArchiveJson.h"
#include "archive/ArchiveWriter.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvel;
using namespace corvel::test;

namespace {

constexpr int recordingCount = 5;

void writeLine(int fd, const QByteArray &line)
{
    const QByteArray text = line + '\n';
    if (::write(fd, text.constData(), size_t(text.size())) != text.size())
        ::_exit(4);
}

[[noreturn]] void saveForever(const ArchivePaths &paths, int log, int run, quint32 seed, const QString &killAt)
{
    QRandomGenerator random(seed);
    std::atomic<int> currentStep = 0;
    const int killStep = killAt.isEmpty() ? -1 : killAt.section(QLatin1Char(':'), 0, 0).toInt();
    const QString killBefore = killAt.section(QLatin1Char(':'), 1);

    writeLine(log, QByteArray());
    writeLine(STDOUT_FILENO, "started " + QByteArray::number(::getpid()));
    // Carry on from whatever the archive holds, loaded the way the application loads it.
    try {
        ArchiveWriter::recover(paths);
    } catch (const std::exception &error) {
        writeLine(log, QByteArray("fail recovery ") + error.what() + ';');
        ::_exit(3);
    }
    QList<RecordingRecord> recordings;
    QFile index(paths.root + QStringLiteral("/index.json"));
    if (index.open(QIODevice::ReadOnly))
        recordings = ArchiveJson::decode<ArchiveIndex>(index.readAll()).recordings;

    SerialWorkQueue queue(QStringLiteral("Olvane.archive-writer"));
    ArchiveWriter writer(queue, [&](const QString &name) {
        if (currentStep == killStep && name == killBefore)
            ::raise(SIGKILL);
    });
    writeLine(STDOUT_FILENO, "ready");

    for (int step = 0;; ++step) {
        currentStep = step;
        const int number = int(random.bounded(recordingCount));
        const QString title = QStringLiteral("run %1 step %2").arg(run).arg(step);
        // Transcripts and reports come and go, so removals are interrupted as well as writes;
        // a few dates repeat, so the index order has ties.
        const bool withTranscript = random.bounded(4) != 0;
        const bool withSummary = random.bounded(3) != 0;
        RecordingRecord record = makeRecording(number, title, utc(1'700'000'000 + 3600 * random.bounded(3)),
                                               withTranscript, withSummary);
        if (withTranscript)
            record.transcript = makeTranscript(title, int(random.bounded(1, 60)));

        auto existing = std::find_if(recordings.begin(), recordings.end(),
                                     [&](const RecordingRecord &r) { return r.id == record.id; });
        if (existing != recordings.end())
            *existing = record;
        else
            recordings.append(record);

        const QByteArray entry = QByteArray::number(number) + ' ' + title.toUtf8();
        writeLine(log, "begin " + entry + ';');
        try {
            writer.saveSynchronously(record, recordings, paths);
        } catch (const std::exception &error) {
            writeLine(log, "fail " + entry + ' ' + error.what() + ';');
            ::_exit(3);
        }
        writeLine(log, "done " + entry + ';');
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const ArchivePaths paths{QString::fromLocal8Bit(argv[1])};
    const int log = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log < 0)
        return 2;

    char command[512];
    while (std::fgets(command, sizeof command, stdin)) {
        const QStringList fields = QString::fromLocal8Bit(command).trimmed().split(QLatin1Char(' '));
        const pid_t worker = ::fork();
        if (worker < 0)
            return 5;
        if (worker == 0)
            saveForever(paths, log, fields.value(0).toInt(), fields.value(1).toUInt(), fields.value(2));
        int status = 0;
        while (::waitpid(worker, &status, 0) < 0) {
        }
        writeLine(STDOUT_FILENO, "ended " + QByteArray::number(WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status)));
    }
    return 0;
}
