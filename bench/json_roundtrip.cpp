// Times the archive's JSON form at the size of a large archive: 1,000 recordings, each
// with a 30-minute transcript (about 400 segments) and a full report, as one index.json.
// Prints the best and median of several runs for decoding (bytes to records) and encoding
// (records to bytes), and beside them the time `python3 -c 'json.load(...)'` takes to read
// the same file, with the ratio.

#include "archive/ArchiveIndex.h"
#include "archive/ArchiveJson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace corvel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Together these give 400 segments over 1800 seconds, 4.5 seconds each.
constexpr int recordingCount = 1000;
constexpr int segmentsPerRecording = 400;
constexpr double recordingSeconds = 30 * 60;
constexpr int runs = 5;

// The accented and Japanese words make the text contain multi-byte UTF-8, so encoding and decoding
// handle more than ASCII.
const QStringList words = {
    u"the"_s,     u"we"_s,       u"should"_s, u"ship"_s,    u"beta"_s,     u"on"_s,       u"Friday"_s,
    u"and"_s,     u"ask"_s,      u"Dana"_s,   u"about"_s,   u"budget"_s,   u"numbers"_s,  u"for"_s,
    u"Q3"_s,      u"meeting"_s,  u"notes"_s,  u"customer"_s, u"feedback"_s, u"design"_s,  u"review"_s,
    u"schedule"_s, u"next"_s,    u"week"_s,   u"perhaps"_s, u"really"_s,   u"important"_s, u"café"_s,
    u"日本"_s,    u"2/3"_s,
};

// Joins random words, upper-cases the first character and adds a full stop. Every caller passes at
// least 5 words, so text[0] always exists. A first word that has no upper case is left as it is.
QString sentence(QRandomGenerator &random, int wordCount)
{
    QStringList picked;
    for (int i = 0; i < wordCount; ++i)
        picked << words[random.bounded(int(words.size()))];
    QString text = picked.join(u' ');
    text[0] = text[0].toUpper();
    return text + u'.';
}

// bounded(6) returns 0 to 5, so each sentence has 6 to 11 words.
QStringList sentences(QRandomGenerator &random, int count)
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        result << sentence(random, 6 + random.bounded(6));
    return result;
}

// Draws the id from the seeded generator, not from QUuid::createUuid, so ids are also the same on
// every run. Each draw is cut down to the width of its field.
QUuid randomUuid(QRandomGenerator &random)
{
    return QUuid(random.generate(), quint16(random.generate()), quint16(random.generate()), quint8(random.generate()),
                 quint8(random.generate()), quint8(random.generate()), quint8(random.generate()),
                 quint8(random.generate()), quint8(random.generate()), quint8(random.generate()),
                 quint8(random.generate()));
}

RecordingRecord makeRecording(QRandomGenerator &random, int index)
{
    // Recordings are two hours apart: index 3 is 21,600 seconds after the first.
    const QDateTime recordedAt = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(index) * 7200);

    TranscriptArtifact transcript{recordedAt.addSecs(3600), u"whisper large-v3-turbo"_s, u"en-US"_s,
                                  ProcessingBoundary::local, QString(), {}};
    QStringList texts;
    // With the constants above, step is 4.5. Segment 0 spans 0.12 to 4.42 and segment 399 spans
    // 1795.62 to 1799.92.
    const double step = recordingSeconds / segmentsPerRecording;
    for (int i = 0; i < segmentsPerRecording; ++i) {
        const QString text = sentence(random, 8 + random.bounded(10));
        texts << text;
        transcript.segments.append({randomUuid(random), i * step + 0.12, (i + 1) * step - 0.08, text});
    }
    transcript.text = texts.join(u' ');

    // Positional initialisation, so the values must follow SummaryArtifact's member order.
    SummaryArtifact summary{
        recordedAt.addSecs(3900),
        u"LM Studio"_s,
        u"qwen/qwen3-30b-a3b"_s,
        ProcessingBoundary::local,
        sentences(random, 5).join(u' '),
        sentences(random, 6),
        sentences(random, 3),
        {},
        sentences(random, 3),
        {},
        SummaryTemplate::meeting,
        AssignedNoteTag{u"meeting"_s, u"Meeting"_s},
        QStringList{u"work"_s, u"planning"_s},
    };
    for (int i = 0; i < 4; ++i)
        summary.actionItems.append({randomUuid(random), sentence(random, 7), u"Dana"_s, u"next Friday"_s});
    for (int i = 0; i < 5; ++i)
        summary.notableMoments.append({randomUuid(random), random.bounded(recordingSeconds), sentence(random, 9)});

    // Also positional: each value must stay in RecordingRecord's member order.
    return {
        randomUuid(random),
        sentence(random, 5),
        recordedAt,
        recordedAt.addSecs(1800),
        recordingSeconds,
        u"Recording %1.m4a"_s.arg(index),
        u"iCloud (Mac folder)"_s,
        QString(64, u'a'),
        u"original.m4a"_s,
        ProcessingStage::completed,
        std::nullopt,
        std::nullopt,
        transcript,
        summary,
        std::nullopt,
        std::nullopt,
        std::nullopt,
    };
}

struct Timing
{
    double best = 0;
    double median = 0;
};

// Runs `work` five times and sorts the durations. best is the shortest and median is index 2 of
// the five.
Timing timeRuns(const std::function<void()> &work)
{
    QList<double> seconds;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        seconds << timer.nsecsElapsed() / 1e9;
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds.first(), seconds[seconds.size() / 2]};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // A fixed seed builds the same archive on every run, so timings from different runs are
    // comparable.
    QRandomGenerator random(20250314);
    ArchiveIndex index;
    for (int i = 0; i < recordingCount; ++i)
        index.recordings.append(makeRecording(random, i));

    const QByteArray json = ArchiveJson::encode(index);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"index.json"_s);
    QFile file(path);
    // Checking folder validity first means no file is opened in a folder that was never made. A
    // write shorter than the data counts as failure.
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(json) != json.size()) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    }
    // Closing flushes the file before python3 and the decode runs read it.
    file.close();

    // Check once that the file reads back to the same records, so the timings are of
    // work that is right.
    if (ArchiveJson::decode<ArchiveIndex>(json).recordings != index.recordings) {
        std::fprintf(stderr, "index.json did not read back to the records it was written from\n");
        return 1;
    }

    qsizetype decodedCount = 0;
    // Each run opens and reads the file as well as parsing it, matching what the python3 command
    // does. qFatal ends the program if the file cannot be read.
    const Timing decode = timeRuns([&] {
        QFile input(path);
        if (!input.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        // The count is printed beside the timing as evidence that every run produced all 1,000
        // records.
        decodedCount = ArchiveJson::decode<ArchiveIndex>(input.readAll()).recordings.size();
    });
    qsizetype encodedSize = 0;
    // Encoding stays in memory; no file is written during this timing.
    const Timing encode = timeRuns([&] { encodedSize = ArchiveJson::encode(index).size(); });

    bool pythonFailed = false;
    // The python3 time includes starting the interpreter and reading the file. A failure in any
    // run sets the flag, and all its timings are then discarded below.
    const Timing python = timeRuns([&] {
        QProcess process;
        process.start(u"python3"_s, {u"-c"_s, u"import json,sys; json.load(open(sys.argv[1]))"_s, path});
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            pythonFailed = true;
    });

    std::printf("index.json: %d recordings x %d segments, %.1f MiB\n", recordingCount, segmentsPerRecording,
                json.size() / (1024.0 * 1024.0));
    std::printf("runs: %d (best / median, seconds)\n", runs);
    std::printf("decode (read + parse + records): %.3f / %.3f  [%lld records]\n", decode.best, decode.median,
                static_cast<long long>(decodedCount));
    std::printf("encode (records + bytes):        %.3f / %.3f  [%lld bytes]\n", encode.best, encode.median,
                static_cast<long long>(encodedSize));
    // Ours are printed first, so a machine without python3 still shows them before exiting with 1.
    if (pythonFailed) {
        std::printf("python3 json.load: could not run python3\n");
        return 1;
    }
    std::printf("python3 json.load (whole command): %.3f / %.3f\n", python.best, python.median);
    // Below 1 means faster than python3. For example, 0.8 s against 1.6 s prints 0.50.
    std::printf("ratio decode / python (best):   %.2f\n", decode.best / python.best);
    std::printf("ratio encode / python (best):   %.2f\n", encode.best / python.best);
    return 0;
}
