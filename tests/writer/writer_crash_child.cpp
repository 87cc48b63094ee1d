// Saves recordings into an archive in an endless loop until it is killed. Before each save it
// appends "begin <number> <title>" to a log and after it "done <number> <title>", each with
// one write(2), so whoever kills it knows which states each recording may be in.
//
// Usage: writer_crash_child <archive root> <log file> <run> <seed> [<step>:<file name>]
// With the last argument the child kills itself just before that file of that save is
// written, so a kill is certain to land inside a save at a chosen point.

#include "WriterFixtures.h"

#include "archive/ArchiveIndex.h"
#include "archive/ArchiveJson.h"
#include "archive/ArchiveWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cstdio>

#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

using namespace corvel;
using namespace corvel::test;

namespace {

constexpr int recordingCount = 5;

void logLine(int fd, const QByteArray &line)
{
    const QByteArray text = line + '\n';
    if (::write(fd, text.constData(), size_t(text.size())) != text.size())
        std::_Exit(4);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 6)
        return 2;
    const ArchivePaths paths{QString::fromLocal8Bit(argv[1])};
    const int log = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const int run = std::atoi(argv[3]);
    QRandomGenerator random(quint32(std::strtoul(argv[4], nullptr, 10)));
    if (log < 0)
        return 2;

    // Carry on from whatever the archive holds, loaded the way the application loads it.
    ArchiveWriter::recover(paths);
    QList<RecordingRecord> recordings;
    QFile index(paths.root + QStringLiteral("/index.json"));
    if (index.open(QIODevice::ReadOnly))
        recordings = ArchiveJson::decode<ArchiveIndex>(index.readAll()).recordings;

    std::atomic<int> currentStep = 0;
    int killStep = -1;
    QString killBefore;
    if (argc == 6) {
        const QStringList parts = QString::fromLocal8Bit(argv[5]).split(QLatin1Char(':'));
        killStep = parts.value(0).toInt();
        killBefore = parts.value(1);
    }
    SerialWorkQueue queue(QStringLiteral("Olvane.archive-writer"));
    ArchiveWriter writer(queue, [&](const QString &name) {
        if (currentStep == killStep && name == killBefore)
            ::raise(SIGKILL);
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    for (int step = 0;; ++step) {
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

        currentStep = step;
        const QByteArray entry = QByteArray::number(number) + ' ' + title.toUtf8();
        logLine(log, "begin " + entry);
        try {
            writer.saveSynchronously(record, recordings, paths);
        } catch (const std::exception &error) {
            logLine(log, "fail " + entry + ' ' + error.what());
            return 3;
        }
        logLine(log, "done " + entry);
    }
}
