#include "WriterFixtures.h"

#include "archive/ArchiveIndex.h"
#include "archive/ArchiveJson.h"
#include "archive/ArchiveWriter.h"
#include "archive/MarkdownRenderer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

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
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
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
        constexpr int maxKills = 40;
        constexpr qint64 timeBudgetMs = 16000;
        QTemporaryDir dir;
        const ArchivePaths paths{dir.path() + QStringLiteral("/Corvel")};
        const QString logPath = dir.path() + QStringLiteral("/saves.log");
        const QString child = QStringLiteral(CORVEL_CRASH_CHILD);
        QRandomGenerator random(20261216);
        QElapsedTimer elapsed;
        elapsed.start();

        int kills = 0;
        int killedMidSave = 0;
        while (kills < maxKills && elapsed.elapsed() < timeBudgetMs) {
            QStringList arguments{paths.root, logPath, QString::number(kills), QString::number(random.generate())};
            // The first runs kill themselves just before each managed file in turn; the rest
            // are killed from outside at a random moment.
            const bool selfKill = kills < 2 * int(ArchiveWriter::names().size());
            if (selfKill)
                arguments << QStringLiteral("%1:%2").arg(kills % 2 + 1).arg(ArchiveWriter::names()[kills / 2]);
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(child, arguments);
            QVERIFY2(process.waitForReadyRead(30000), "the child did not start");
            QCOMPARE(process.readLine(), QByteArray("ready\n"));
            if (!selfKill) {
                // A few saves' worth of time; where in a save the kill lands is what varies.
                QThread::usleep(random.bounded(0, 250000));
                ::kill(pid_t(process.processId()), SIGKILL);
            }
            QVERIFY(process.waitForFinished(30000));
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
            ++kills;
            if (QFileInfo::exists(paths.root + QStringLiteral("/.archive-transaction.json")))
                ++killedMidSave;

            ArchiveWriter::recover(paths);
            QVERIFY(!QFileInfo::exists(paths.root + QStringLiteral("/.archive-transaction.json")));
            verifyArchive(paths, allowedStates(logPath, recordingCount));
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%d kills, %d of them with a journal in place", kills, killedMidSave);
        QVERIFY(kills > 2 * int(ArchiveWriter::names().size()));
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
