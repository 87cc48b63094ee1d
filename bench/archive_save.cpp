// Times one save into archives of growing size. Each recording carries a 30-minute transcript
// (400 segments of about 4.5 seconds) and a full report, so index.json holds the whole
// archive's text. Beside each figure, dd writes and syncs the same number of bytes in the same
// folder, which is the floor any durable save of that much data has to pay.

#include "archive/ArchiveWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvel;

namespace {

// Builds a UTC time from Unix seconds, so the generated times are the same whatever the machine's
// time zone.
QDateTime utc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// The first literal ends with a space before "then", so splitting on single spaces gives 35 words
// and no empty word.
const QStringList words = QStringLiteral(
    "so the plan for next week is that we finish the draft and send it to the team before thursday "
    "then we can collect feedback and decide whether the budget needs another look or not")
                              .split(QLatin1Char(' '));

// Picks words by a fixed formula, not at random: word i is words[(seed * 7 + i * 13) % 35]. Seed 0
// with length 3 takes indices 0, 13 and 26. Because 13 and 35 share no factor, any 35 consecutive
// picks use every word once. Every caller passes a seed that is zero or more, so the index never
// goes negative.
QString sentence(int seed, int length)
{
    QStringList picked;
    for (int i = 0; i < length; ++i)
        picked << words[(seed * 7 + i * 13) % words.size()];
    return picked.join(QLatin1Char(' '));
}

// Builds one finished recording with a 400-segment transcript and a report. All text is derived
// from `number`, so only the ids differ between runs.
RecordingRecord makeRecording(int number)
{
    RecordingRecord record;
    record.id = QUuid::createUuid();
    record.title = QStringLiteral("Meeting %1").arg(number);
    // Recordings are one hour apart. Recording 2 is at 1,600,000,000 + 7,200 seconds, and it is
    // imported 600 seconds after that.
    record.recordedAt = utc(1'600'000'000 + qint64(number) * 3600);
    record.importedAt = record.recordedAt.addSecs(600);
    record.duration = 1800;
    record.sourceFileName = QStringLiteral("REC%1.m4a").arg(number);
    record.deviceName = QStringLiteral("VOICE RECORDER");
    record.fingerprintSHA256 = QString(64, QLatin1Char('c'));
    record.audioFileName = QStringLiteral("original.m4a");
    record.stage = ProcessingStage::completed;

    TranscriptArtifact transcript;
    transcript.generatedAt = record.importedAt.addSecs(300);
    transcript.engine = QStringLiteral("whisper large-v3-turbo");
    transcript.locale = QStringLiteral("en");
    QStringList text;
    // Segment i runs from i × 4.5 to i × 4.5 + 4.4 seconds. The last one, i = 399, spans 1795.5 to
    // 1799.9, so all of them fall inside the 1800-second duration.
    for (int i = 0; i < 400; ++i) {
        TranscriptSegment segment{QUuid::createUuid(), i * 4.5, i * 4.5 + 4.4, sentence(number + i, 12), };
        text << segment.text;
        transcript.segments.append(segment);
    }
    // The whole text is stored as well as the segment texts, so each sentence appears twice in the
    // archive.
    transcript.text = text.join(QLatin1Char(' '));
    record.transcript = transcript;

    SummaryArtifact summary;
    summary.generatedAt = transcript.generatedAt.addSecs(60);
    summary.route = QStringLiteral("LM Studio");
    summary.model = QStringLiteral("qwen3-8b");
    summary.overview = sentence(number, 60);
    for (int i = 0; i < 6; ++i) {
        summary.keyPoints << sentence(number + i, 14);
        summary.decisions << sentence(number + 2 * i, 10);
        summary.openQuestions << sentence(number + 3 * i, 9);
        summary.actionItems.append(ActionItem{QUuid::createUuid(), sentence(i, 8), QStringLiteral("Sam"), QStringLiteral("Friday")});
        summary.notableMoments.append(NotableMoment{QUuid::createUuid(), i * 240.0, sentence(i + 5, 10)});
    }
    record.summary = summary;
    return record;
}

// Bytes this process has handed to write(2) so far.
qint64 bytesWritten()
{
    // Reads Linux's per-process counter. The caller subtracts two readings, so only the difference
    // matters. It returns -1 when the file cannot be opened or has no wchar line.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Takes its argument by value, so sorting leaves the caller's vector alone. With the three repeats
// used here it returns the second-smallest value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Arguments: the folder to work in, then optionally the archive sizes to measure.
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    // The defaults apply only when no sizes are given after the folder argument.
    QList<int> counts{100, 1000, 5000};
    if (argc > 2) {
        counts.clear();
        for (int i = 2; i < argc; ++i)
            counts << std::atoi(argv[i]);
    }
    constexpr int repeats = 3;

    std::printf("%-11s %12s %14s %12s %8s\n", "recordings", "save (ms)", "bytes written", "dd (ms)", "ratio");
    for (const int count : counts) {
        // A fresh folder for each size. It is deleted when the loop body ends, so no size inherits
        // files from the one before.
        QTemporaryDir dir(base + QStringLiteral("/corvel-bench-XXXXXX"));
        const ArchivePaths paths{dir.path() + QStringLiteral("/Corvel")};
        SerialWorkQueue queue(QStringLiteral("Olvane.archive-writer"));
        ArchiveWriter writer(queue);

        QList<RecordingRecord> recordings;
        recordings.reserve(count);
        for (int i = 0; i < count; ++i)
            recordings.append(makeRecording(i));
        // The archive as it stands before the measured saves.
        writer.saveSynchronously(recordings.last(), recordings, paths);

        std::vector<double> saveTimes;
        std::vector<double> ddTimes;
        qint64 bytes = 0;
        for (int round = 0; round < repeats; ++round) {
            // Each round renames the last recording, so a measured save never repeats the previous
            // one exactly.
            recordings.last().title = QStringLiteral("Renamed %1").arg(round);
            const qint64 before = bytesWritten();
            QElapsedTimer timer;
            timer.start();
            writer.saveSynchronously(recordings.last(), recordings, paths);
            saveTimes.push_back(timer.nsecsElapsed() / 1e6);
            // The difference counts every byte this process wrote during the save. Only the last
            // round's figure is printed.
            bytes = bytesWritten() - before;

            const QString target = dir.path() + QStringLiteral("/dd.out");
            timer.restart();
            // With iflag=count_bytes, count is a byte count while bs only sets the block size. For
            // 5,000,000 bytes, dd writes 4 full 1 MiB blocks and then 805,696 bytes. conv=fsync
            // flushes to disk before dd exits. The timing includes starting the dd process.
            const int status = QProcess::execute(QStringLiteral("dd"),
                {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + target, QStringLiteral("bs=1M"),
                 QStringLiteral("count=%1").arg(bytes), QStringLiteral("iflag=count_bytes"),
                 QStringLiteral("conv=fsync"), QStringLiteral("status=none")});
            ddTimes.push_back(timer.nsecsElapsed() / 1e6);
            // The output is removed before the status check, so a failed run does not leave it
            // behind. The next round then writes into a folder holding only the archive.
            QFile::remove(target);
            if (status != 0) {
                std::fprintf(stderr, "dd failed\n");
                return 1;
            }
        }
        const double save = median(saveTimes);
        const double dd = median(ddTimes);
        // The ratio is save time over dd time. A 120 ms save against a 40 ms dd prints 3.00.
        std::printf("%-11d %12.1f %14lld %12.1f %8.2f\n", count, save, static_cast<long long>(bytes), dd, save / dd);
        // Flushes each row as soon as its size is done, even when output goes to a pipe.
        std::fflush(stdout);
    }
    return 0;
}
