#include "WriterFixtures.h"

#include "archive/ArchiveIndex.h"
#include "archive/ArchiveJson.h"
#include "archive/ArchiveWriter.h"
#include "archive/MarkdownRenderer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include <signal.h>

using namespace corvel;
using namespace corvel::test;

namespace {

// What the log says each recording may hold: the state of its last finished save ("" for a
// recording never saved) or that of a save begun since.
using Allowed = std::map<int, std::set<QString>>;

Allowed allowedStates(const QString &logPath, int recordingCount)
{
    // Every save that began after a recording's last finished save may or may not have
    // reached the disk before its process died.
    Allowed allowed;
    for (int number = 0; number < recordingCount; ++number)
        allowed[number] = {QString()};
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return allowed;
    for (QByteArray line : log.readAll().split('\n')) {
        // A record the kill cut short lacks its closing ";". A "begin" cut short was never
        // followed by its save; a "done" cut short followed a save that its "begin" allows.
        if (!line.endsWith(';'))
            continue;
        line.chop(1);
        const QList<QByteArray> words = line.split(' ');
        const int number = words.value(1).toInt();
        const QString title = QString::fromUtf8(line.mid(words[0].size() + words[1].size() + 2));
        if (words[0] == "begin")
            allowed[number].insert(title);
        else if (words[0] == "done")
            allowed[number] = {title};
        else
            qFatal("the child reported a failed save: %s", line.constData());
    }
    return allowed;
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

} // namespace

class TestWriterCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A child saves in a loop and is killed with SIGKILL at pseudo-random moments. After each
    // kill, recovery must leave every recording exactly in the state before or after its last
    // save, with all of its files and its index entry agreeing, and every file decodable.
    void killedWriterNeverLeavesAMixedState()
    {
        constexpr int recordingCount = 5;
        constexpr int randomKills = 28;
        // Only a guard against a child that hangs: a slow machine passes as well as a fast one,
        // since nothing asserted depends on the time anything takes.
        QDeadlineTimer deadline(std::chrono::minutes(5));
        QTemporaryDir dir;
        const ArchivePaths paths{dir.path() + QStringLiteral("/Corvel")};
        const QString logPath = dir.path() + QStringLiteral("/saves.log");
        const QString journal = paths.root + QStringLiteral("/.archive-transaction.json");
        QRandomGenerator random(20261216);

        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(QStringLiteral(CORVEL_CRASH_CHILD), {paths.root, logPath});
        QVERIFY(saver.waitForStarted());
        const auto readLine = [&]() {
            while (!saver.canReadLine()) {
                if (deadline.hasExpired() || !saver.waitForReadyRead(int(deadline.remainingTime())))
                    return QByteArray();
            }
            return saver.readLine().trimmed();
        };

        // The first workers kill themselves just before each managed file in turn, in the
        // first or the second save, which always leaves a journal; each is followed by one
        // killed from here soon after it starts, often while its recovery rolls that journal
        // back. The remaining workers are killed from here at a random moment of their saves.
        enum class Kill { itself, duringRecovery, whileSaving };
        QList<std::pair<Kill, QString>> runs;
        for (qsizetype i = 0; i < 2 * ArchiveWriter::names().size(); ++i) {
            runs.append({Kill::itself, QStringLiteral("%1:%2").arg(i % 2).arg(ArchiveWriter::names()[i / 2])});
            runs.append({Kill::duringRecovery, QString()});
        }
        for (int i = 0; i < randomKills; ++i)
            runs.append({Kill::whileSaving, QString()});

        int killedMidSave = 0;
        for (qsizetype run = 0; run < runs.size(); ++run) {
            const auto &[kill, killAt] = runs[run];
            saver.write(QStringLiteral("%1 %2 %3\n").arg(run).arg(random.generate()).arg(killAt).toLatin1());
            const QByteArray started = readLine();
            QVERIFY2(started.startsWith("started "), started.constData());
            const pid_t worker = pid_t(started.mid(8).toLongLong());
            if (kill == Kill::duringRecovery) {
                QThread::usleep(random.bounded(0, 60000));
                ::kill(worker, SIGKILL);
            } else if (kill == Kill::whileSaving) {
                QCOMPARE(readLine(), QByteArray("ready"));
                // A few saves' worth of time; where in a save the kill lands is what varies.
                QThread::usleep(random.bounded(0, 150000));
                ::kill(worker, SIGKILL);
            }
            QByteArray ended;
            do
                ended = readLine();
            while (ended == "ready");
            // Reading the log first reports a save that failed in the worker with its error.
            const Allowed allowed = allowedStates(logPath, recordingCount);
            QCOMPARE(ended, QByteArray("ended 9"));
            if (QFileInfo::exists(journal))
                ++killedMidSave;

            if (kill == Kill::itself) {
                // Left for the next worker's own recovery to roll back.
                QVERIFY(QFileInfo::exists(journal));
                continue;
            }
            ArchiveWriter::recover(paths);
            QVERIFY(!QFileInfo::exists(journal));
            verifyArchive(paths, allowed);
            if (QTest::currentTestFailed())
                return;
        }
        saver.closeWriteChannel();
        QVERIFY(saver.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 0))));
        QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(saver.exitCode(), 0);
        qInfo("%lld kills, %d of them with a journal in place", qlonglong(runs.size()), killedMidSave);
    }

private:
    void verifyArchive(const ArchivePaths &paths, const Allowed &allowed)
    {
        std::map<QUuid, RecordingRecord> indexed;
        if (const auto bytes = readFile(paths.root + QStringLiteral("/index.json"))) {
            const ArchiveIndex index = ArchiveJson::decode<ArchiveIndex>(*bytes);
            QCOMPARE(index.schemaVersion, 1);
            for (const RecordingRecord &record : index.recordings)
                indexed[record.id] = record;
            QCOMPARE(ArchiveWriter::sortedNewestFirst(index.recordings), index.recordings);
        }

        for (const auto &[number, titles] : allowed) {
            const QUuid id = recordingId(number);
            const QString folder = paths.root + QStringLiteral("/Recordings/") + id.toString(QUuid::WithoutBraces).toUpper();
            const auto recordBytes = readFile(folder + QStringLiteral("/recording.json"));
            if (!recordBytes) {
                QVERIFY2(titles.count(QString()), qPrintable(QStringLiteral("recording %1 lost").arg(number)));
                QVERIFY(!indexed.count(id));
                for (const char *name : {"transcript.json", "transcript.md", "summary.json", "summary.md"})
                    QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name)));
                continue;
            }
            const RecordingRecord record = ArchiveJson::decode<RecordingRecord>(*recordBytes);
            QVERIFY2(titles.count(record.title),
                     qPrintable(QStringLiteral("recording %1 holds \"%2\"").arg(number).arg(record.title)));
            QVERIFY(indexed.count(id));
            QCOMPARE(indexed.at(id), record);

            const auto transcriptJson = readFile(folder + QStringLiteral("/transcript.json"));
            const auto transcriptMarkdown = readFile(folder + QStringLiteral("/transcript.md"));
            QCOMPARE(bool(transcriptJson), bool(record.transcript));
            QCOMPARE(bool(transcriptMarkdown), bool(record.transcript));
            if (record.transcript) {
                QCOMPARE(ArchiveJson::decode<TranscriptArtifact>(*transcriptJson), *record.transcript);
                QCOMPARE(*transcriptMarkdown, MarkdownRenderer::transcript(record, *record.transcript).toUtf8());
            }
            const auto summaryJson = readFile(folder + QStringLiteral("/summary.json"));
            const auto summaryMarkdown = readFile(folder + QStringLiteral("/summary.md"));
            QCOMPARE(bool(summaryJson), bool(record.summary));
            QCOMPARE(bool(summaryMarkdown), bool(record.summary));
            if (record.summary) {
                QCOMPARE(ArchiveJson::decode<SummaryArtifact>(*summaryJson), *record.summary);
                QCOMPARE(*summaryMarkdown, MarkdownRenderer::summary(record, *record.summary).toUtf8());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestWriterCrash)
#include "tst_writer_crash.moc"
