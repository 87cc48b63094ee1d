/*
 * Exercises WhisperAudioConverter::writeWhisperWAV and AudioFileReader end to end. Real audio is
 * generated with command-line tools into one temporary folder, converted, and read back with the
 * readWav fixture. initTestCase synthesises a spoken reference file that the format rows
 * re-encode, so its duration is the yardstick for every conversion. Output is checked for 16-bit
 * mono 16 kHz PCM, length, loudness (rms) and pitch (toneFrequency). Error cases cover
 * undecodable, truncated and missing sources, cancellation before and during a conversion, and the
 * code and message of AudioNormalizationError.
 */
#include "AudioFixtures.h"

#include "support/Error.h"
#include "transcription/AudioFileError.h"
#include "transcription/AudioFileReader.h"
#include "transcription/AudioNormalizationError.h"
#include "transcription/WhisperAudioConverter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <thread>

using namespace corvel;
using corvel::test::readWav;
using corvel::test::runTool;

namespace {

// Root mean square of samples in [from, to), divided by 32768 so full scale is about 1.0; a
// negative to means the end of the vector. An empty or inverted range returns 0 instead of
// dividing by zero. Example: a sine at half full scale gives about 0.5/√2 ≈ 0.354.
double rms(const QVector<qint16> &samples, qsizetype from = 0, qsizetype to = -1)
{
    if (to < 0)
        to = samples.size();
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) / 32768.0 : 0;
}

// Rising zero crossings per second: the frequency of a pure tone.
double toneFrequency(const QVector<qint16> &samples, int rate)
{
    // Only negative-to-nonnegative transitions count, so each full cycle adds exactly one
    // crossing.
    int crossings = 0;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0)
            ++crossings;
    }
    // size/rate is the duration in seconds. For example, 32000 samples at 16000 Hz with 880
    // crossings give 440 Hz. Being one crossing off changes the result by 0.5 Hz over two seconds.
    return crossings * double(rate) / double(samples.size());
}

} // namespace

// Every slot shares one temporary folder, so files written by one test stay on disk for the rest
// of the run.
class WhisperAudioConverterTest : public QObject
{
    Q_OBJECT

private:
    // QTemporaryDir removes itself and every generated file when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_speech; // espeak-ng's own output: the reference duration

    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_speech = path("speech.wav");
        QVERIFY(runTool("espeak-ng", {"-w", m_speech, "The quarterly review starts on Monday. Bring the draft budget and the list of open questions."}));
        // The length check guards against a tool that exits successfully but writes almost
        // nothing, which would make the later duration comparisons meaningless.
        QVERIFY(test::wavDuration(m_speech) > 3.0);
    }

    // Each row gives the intermediate file name, whose extension selects the container, and the
    // encoder arguments placed between the input and the output.
    void convertsEveryArchiveFormat_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("encode");

        const QStringList stereo441 = {"-ac", "2", "-ar", "44100"};
        const QStringList stereo48 = {"-ac", "2", "-ar", "48000"};
        QTest::newRow("m4a aac 44.1 kHz stereo") << "speech.m4a" << (stereo441 + QStringList{"-c:a", "aac", "-b:a", "128k"});
        QTest::newRow("m4a aac 48 kHz stereo") << "speech48.m4a" << (stereo48 + QStringList{"-c:a", "aac"});
        QTest::newRow("mp3 48 kHz stereo") << "speech.mp3" << (stereo48 + QStringList{"-c:a", "libmp3lame"});
        QTest::newRow("flac 44.1 kHz stereo") << "speech.flac" << (stereo441 + QStringList{"-c:a", "flac"});
        // No codec is given, so the container's default encoder is used.
        QTest::newRow("aiff 48 kHz stereo") << "speech.aiff" << stereo48;
        QTest::newRow("caf 44.1 kHz stereo") << "speech.caf" << (stereo441 + QStringList{"-c:a", "pcm_s16le"});
        // The source is already in the target format, so this row checks that a no-op conversion
        // keeps both length and content.
        QTest::newRow("wav already 16 kHz mono") << "speech16k.wav" << QStringList{"-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le"};
        // Float samples must come out as integer 16-bit PCM.
        QTest::newRow("wav 32-bit float 48 kHz") << "speechf32.wav" << (stereo48 + QStringList{"-c:a", "pcm_f32le"});
    }

    void convertsEveryArchiveFormat()
    {
        QFETCH(QString, fileName);
        QFETCH(QStringList, encode);
        const QString source = path(fileName);
        // -y overwrites a file left from an earlier run and -v error keeps the log quiet; a
        // non-zero exit fails the row.
        QVERIFY(runTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", m_speech} + encode + QStringList{source}));
        const QString target = path(fileName + ".out.wav");

        WhisperAudioConverter::writeWhisperWAV(source, target);

        const auto wav = readWav(target);
        QVERIFY(wav.valid);
        // Format 1 is the WAVE integer PCM tag, so float or compressed input must not pass through
        // unchanged.
        QCOMPARE(wav.format, 1);
        QCOMPARE(wav.channels, 1);
        QCOMPARE(wav.sampleRate, 16000);
        QCOMPARE(wav.bitsPerSample, 16);
        const double expected = test::wavDuration(m_speech);
        // 50 ms is 800 samples at 16 kHz. That leaves room for encoder padding and resampling
        // rounding, but catches any larger loss or gain of audio.
        QVERIFY2(std::abs(wav.durationSeconds() - expected) <= 0.050,
                 qPrintable(QStringLiteral("%1 s against %2 s").arg(wav.durationSeconds()).arg(expected)));
        // A level of 0.01 of full scale separates real speech from a file of zeros or
        // near-silence.
        QVERIFY2(rms(wav.samples()) > 0.01, "the speech came out silent");
    }

    // Down-mixing sums the channels (anti-phase channels cancel out) and resampling keeps
    // the pitch: a 440 Hz tone stays 440 Hz at 16 kHz.
    void mixesChannelsAndKeepsPitch_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("silent");
        // aevalsrc takes one expression per channel, separated by '|'.
        QTest::newRow("same tone both channels 44.1 kHz") << "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)" << 44100 << false;
        QTest::newRow("same tone both channels 48 kHz") << "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)" << 48000 << false;
        QTest::newRow("anti-phase channels") << "0.5*sin(2*PI*440*t)|-0.5*sin(2*PI*440*t)" << 48000 << true;
    }

    void mixesChannelsAndKeepsPitch()
    {
        QFETCH(QString, expression);
        QFETCH(int, rate);
        QFETCH(bool, silent);
        // Rate and the silent flag are part of the file name, so the three rows write separate
        // files.
        const QString source = path(QStringLiteral("tone-%1-%2.wav").arg(rate).arg(silent));
        QVERIFY(runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                   QStringLiteral("aevalsrc=%1:s=%2:d=2").arg(expression).arg(rate), source}));
        const QString target = source + ".out.wav";
        WhisperAudioConverter::writeWhisperWAV(source, target);
        const auto samples = readWav(target).samples();
        // Two seconds at 16 kHz mono is exactly 32000 samples, so resampling must neither add nor
        // drop frames.
        QCOMPARE(samples.size(), 32000);
        if (silent) {
            // Anti-phase channels cancel when combined. A residual above 0.1 % of full scale means
            // one channel was kept instead of mixed.
            QVERIFY2(rms(samples) < 0.001, qPrintable(QString::number(rms(samples))));
        } else {
            // Each channel has amplitude 0.5, and the mixed level must equal one channel's, about
            // 0.354. So identical channels are combined at half weight each; a plain sum would
            // give about 0.707.
            QVERIFY2(std::abs(rms(samples) - 0.5 / std::sqrt(2.0)) < 0.02, qPrintable(QString::number(rms(samples))));
            // A wrong resampling ratio, such as treating 48000 as 44100, would shift the tone by
            // about 9 %, far outside the 3 Hz allowed here.
            QVERIFY2(std::abs(toneFrequency(samples, 16000) - 440) < 3, qPrintable(QString::number(toneFrequency(samples, 16000))));
        }
    }

    void sourceWithoutFramesGivesEmptyWav()
    {
        const QString source = path("empty.wav");
        // -t 0 limits the silent stereo stream to zero duration, leaving a file with a header and
        // no frames.
        QVERIFY(runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "0", source}));
        const QString target = path("empty.out.wav");
        // An empty but well-formed source is valid input and must not throw, unlike an undecodable
        // one.
        WhisperAudioConverter::writeWhisperWAV(source, target);
        const auto wav = readWav(target);
        QVERIFY(wav.valid);
        QCOMPARE(wav.sampleRate, 16000);
        // The data chunk is present but holds zero bytes.
        QCOMPARE(wav.data.size(), 0);
    }

    void undecodableSourceThrows_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The noise is 64 KiB filled from a fixed-seed linear congruential generator, so every run
        // produces the same bytes.
        QByteArray noise(64 * 1024, '\0');
        quint32 state = 12345;
        for (auto &byte : noise) {
            state = state * 1664525u + 1013904223u;
            // The top byte of the state is taken because its bits are the best mixed.
            byte = char(state >> 24);
        }
        QTest::newRow("random bytes") << noise;
        QTest::newRow("text") << QByteArray("not audio at all\n");
        // A zero-length file has no container at all and must be rejected.
        QTest::newRow("empty file") << QByteArray();
    }

    void undecodableSourceThrows()
    {
        QFETCH(QByteArray, bytes);
        // The .m4a extension claims a container that the content does not match. The data tag
        // gives each row its own file.
        const QString source = path(QStringLiteral("broken-%1.m4a").arg(QTest::currentDataTag()));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Only AudioFileError passes; another exception type, or none at all, fails the row.
        QVERIFY_THROWS_EXCEPTION(AudioFileError, WhisperAudioConverter::writeWhisperWAV(source, source + ".wav"));
    }

    // A file that ends before its container says it does (a copy cut short) fails the
    // conversion instead of yielding a WAV that silently lacks the rest of the recording.
    void sourceCutShortThrows_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("encode");
        // +faststart moves the index to the front of the file. Cutting off the tail then leaves an
        // index that promises samples which are gone.
        QTest::newRow("m4a") << "cut.m4a" << QStringList{"-c:a", "aac", "-movflags", "+faststart"};
        QTest::newRow("flac") << "cut.flac" << QStringList{"-c:a", "flac"};
    }

    void sourceCutShortThrows()
    {
        QFETCH(QString, fileName);
        QFETCH(QStringList, encode);
        const QString whole = path("whole-" + fileName);
        // The source is 20 s of a 440 Hz sine in stereo at 44.1 kHz, so a 60 % cut removes several
        // seconds of declared audio.
        QVERIFY(runTool("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=20", "-ac", "2",
                                              "-ar", "44100"} + encode + QStringList{whole}));
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Only the first 60 % of the bytes are kept; a 1,000,000-byte file becomes 600,000 bytes.
        const QByteArray head = in.read(in.size() * 6 / 10);
        const QString source = path(fileName);
        QFile out(source);
        // Every byte of the prefix must be written, or the source would be shorter than intended.
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(head) == head.size());
        out.close();
        QVERIFY_THROWS_EXCEPTION(AudioFileError, WhisperAudioConverter::writeWhisperWAV(source, source + ".wav"));
    }

    void conversionErrorsCarryTheirDomainAndCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        // Only code 1 has its own message. Codes 2 and 3 fall back to a generic text naming the
        // domain and code, and its apostrophe is the typographic character, which must match
        // exactly.
        QTest::newRow("converter unavailable") << 1 << "Could not decode this M4A for local transcription.";
        QTest::newRow("block not allocated")
            << 2 << "The operation couldn’t be completed. (Olvane.AudioNormalization error 2.)";
        QTest::newRow("converter failed") << 3 << "The operation couldn’t be completed. (Olvane.AudioNormalization error 3.)";
    }

    void conversionErrorsCarryTheirDomainAndCode()
    {
        QFETCH(int, code);
        QFETCH(QString, description);
        // The row's int is cast straight to the enum, so rows must use the enum's numeric values.
        const AudioNormalizationError error{AudioNormalizationError::Code(code)};
        QCOMPARE(AudioNormalizationError::domain(), "Olvane.AudioNormalization");
        QCOMPARE(int(error.code()), code);
        QCOMPARE(error.userMessage(), description);
    }

    void missingSourceThrows()
    {
        // A path that does not exist raises the same AudioFileError as an undecodable file.
        QVERIFY_THROWS_EXCEPTION(AudioFileError, WhisperAudioConverter::writeWhisperWAV(path("absent.m4a"), path("absent.wav")));
    }

    void cancelledTokenThrowsBeforeReading()
    {
        // The token is cancelled before the call, so the conversion must throw CancellationError
        // before it creates the target.
        CancellationSource source;
        source.cancel();
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 WhisperAudioConverter::writeWhisperWAV(m_speech, path("never.wav"), source.token()));
        QVERIFY(!QFileInfo::exists(path("never.wav")));
    }

    // A long conversion stops within about one block of the cancellation, long before the end.
    void cancellationStopsWithinOneBlock()
    {
        const QString source = path("long.wav");
        // sox synthesises 300 s of a 300 Hz sine, mono at 22.05 kHz, so the conversion runs long
        // enough to be caught part-way.
        QVERIFY(runTool("sox", {"-n", "-r", "22050", "-c", "1", source, "synth", "300", "sine", "300"}));
        const QString target = path("long.out.wav");
        // This is the data size of a finished conversion: 300 s × 16000 frames × 2 bytes =
        // 9,600,000 bytes.
        const qint64 fullSize = qint64(300) * 16000 * 2;
        // Each output frame is one 16-bit mono sample, so a block occupies two bytes per frame.
        constexpr qint64 blockBytes = WhisperAudioConverter::kBlockFrames * 2;

        CancellationSource cancellation;
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
        // Only the worker writes failure, and it is read after join, which orders the two
        // accesses.
        std::exception_ptr failure;
        std::thread worker([&] {
            try {
                WhisperAudioConverter::writeWhisperWAV(source, target, cancellation.token());
            } catch (...) {
                failure = std::current_exception();
            }
            // finished is set after failure is stored, so the polling loop stops whether the
            // worker failed or returned.
            finished = true;
        });
        // Measured after cancel() returns, so a slow main thread can only loosen the bound.
        qint64 sizeAfterCancel = 0;
        while (!finished) {
            // A fresh QFileInfo reads the current on-disk size each time. Cancelling at 20 blocks
            // leaves most of the file unwritten.
            if (QFileInfo(target).size() >= 20 * blockBytes) {
                cancellation.cancel();
                sizeAfterCancel = QFileInfo(target).size();
                cancelled = true;
                break;
            }
            // yield gives up the time slice so the busy loop does not starve the worker.
            std::this_thread::yield();
        }
        worker.join();
        QVERIFY2(cancelled, "the conversion ended before it could be cancelled");
        // An empty failure means writeWhisperWAV returned normally even though it was cancelled.
        QVERIFY2(failure, "the conversion ran to the end despite the cancellation");
        // Rethrowing inside the macro checks that the captured exception is a CancellationError
        // and not some other failure.
        QVERIFY_THROWS_EXCEPTION(CancellationError, std::rethrow_exception(failure));
        const qint64 finalSize = QFileInfo(target).size();
        // At most the block in flight is written after the cancellation, plus what QFile had
        // buffered (one block) and the header.
        QVERIFY2(finalSize <= sizeAfterCancel + 2 * blockBytes + 44,
                 qPrintable(QStringLiteral("%1 bytes after cancel, %2 at the end").arg(sizeAfterCancel).arg(finalSize)));
        // A quarter of the full size is 2,400,000 bytes; staying below it shows the conversion
        // stopped far from the end.
        QVERIFY(finalSize < fullSize / 4);
    }

    void readsWindowsAtTheirTime()
    {
        // A tone whose pitch steps up each second: a window taken at 3 s must hold 800 Hz.
        const QString source = path("steps.m4a");
        QVERIFY(runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                   "aevalsrc=0.5*sin(2*PI*(200+200*floor(t))*t):s=44100:d=6", "-c:a", "aac", source}));
        // One second at 16 kHz is 16000 samples.
        const auto window = AudioFileReader::readWindow(source, 3.0, 4.0);
        QCOMPARE(qsizetype(window.size()), 16000);
        QVector<qint16> samples;
        // The first and last 1000 samples (62.5 ms) are skipped so the tone changes at 3 s and 4 s
        // do not disturb the count. Values are scaled by 32767 into 16-bit range so toneFrequency
        // can be reused.
        for (size_t i = 1000; i < 15000; ++i)
            samples.append(qint16(window[i] * 32767));
        QVERIFY2(std::abs(toneFrequency(samples, 16000) - 800) < 10, qPrintable(QString::number(toneFrequency(samples, 16000))));

        // A window past the end holds what is there (AAC pads its last frame a little).
        QVERIFY(std::abs(double(AudioFileReader::readWindow(source, 5.5, 9.0).size()) - 8000) <= 800);
        // A window that starts after the end returns an empty result instead of throwing.
        QVERIFY(AudioFileReader::readWindow(source, 7.0, 9.0).empty());
        AudioFileReader reader(source);
        // The reader's own duration must agree with the 6 s that was generated to within 50 ms.
        QVERIFY(std::abs(reader.durationSeconds() - 6.0) < 0.05);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(WhisperAudioConverterTest)
#include "tst_WhisperAudioConverter.moc"
