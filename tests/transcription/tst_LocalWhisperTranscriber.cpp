/*
 * Tests the local transcriber against a scripted recognizer: pure helpers (window starts, language
 * vote, locale code, segment cleanup) through data rows, then whole transcriptions checking the
 * options sent, the artifact built, the private conversion folder, pipeline reuse, one-at-a-time
 * ordering and failures before decoding. initTestCase builds a fake installation and a two-second
 * stereo tone in WAV and M4A form, shared by later tests. Most tests end by settling queued work
 * and checking that the transcriber's execution gate is free, so no path leaves it held.
 */
#include "AudioFixtures.h"
#include "FakeClock.h"
#include "ScriptedSpeechRecognizer.h"
#include "TaskRunner.h"

#include "platform/PrivateTempDir.h"
#include "support/Error.h"
#include "transcription/AudioFileError.h"
#include "transcription/LocalWhisperTranscriber.h"
#include "transcription/LocalWhisperTranscriptionError.h"
#include "transcription/TranscriptionModelSetup.h"
#include "transcription/UnavailableSpeechRecognizer.h"
#include "transcription/WhisperModelManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cmath>

using namespace corvel;
using corvel::test::ScriptedSpeechRecognizer;
using corvel::test::runTask;
using corvel::test::runTool;

namespace {

using Case = LocalWhisperTranscriptionError::Case;

// Model and tokenizer paths of a fake installation; also built with mixed folders to change one
// path at a time.
struct Installation
{
    QString modelFolder;
    QString tokenizerFolder;
};

// A model folder whose files have their published sizes (sparse, so nothing is written)
// and a tokenizer folder with its tokenizer.
Installation makeInstallation(const QString &root)
{
    Installation installation{root + "/model", root + "/Tokenizers"};
    QDir().mkpath(installation.modelFolder);
    QDir().mkpath(installation.tokenizerFolder);
    for (const auto &file : WhisperModelManager::standardModelFiles()) {
        QFile out(QDir(installation.modelFolder).filePath(file.name));
        // A file that cannot be created or sized stops the whole run, since every later check
        // would rest on it.
        if (!out.open(QIODevice::WriteOnly) || !out.resize(file.size))
            qFatal("cannot make the model fixture");
    }
    QFile tokenizer(installation.tokenizerFolder + "/tokenizer.json");
    if (!tokenizer.open(QIODevice::WriteOnly))
        qFatal("cannot make the tokenizer fixture");
    tokenizer.write("{}");
    return installation;
}

RecognitionResult result(const QString &text, QList<RecognizedSegment> segments)
{
    return RecognitionResult{text, std::move(segments)};
}

// Returns the error's case when the call throws LocalWhisperTranscriptionError; other exceptions
// propagate, and no exception at all aborts the run.
Case errorCase(const std::function<void()> &call)
{
    try {
        call();
    } catch (const LocalWhisperTranscriptionError &error) {
        return error.value();
    }
    qFatal("no LocalWhisperTranscriptionError was thrown");
}

QStringList whisperFolders()
{
    // Conversion folders in the private temp base, matched by name, so a test can compare the list
    // before and after.
    return QDir(PrivateTempDir::base()).entryList({"olvane-whisper-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class LocalWhisperTranscriberTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Installation m_installation;
    QString m_wav;
    QString m_m4a;
    test::FakeClock m_clock;

    // Always uses the shared fixture installation; tests needing other folders call the
    // transcriber directly.
    QCoro::Task<TranscriptArtifact> transcribe(LocalWhisperTranscriber &transcriber, const QString &audio,
                                               const QString &locale = "en-US", CancellationToken token = {})
    {
        return transcriber.transcribe(audio, locale, m_installation.modelFolder, m_installation.tokenizerFolder, token);
    }

    // Lets queued releases and resumptions run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_installation = makeInstallation(m_dir.filePath("install"));
        m_wav = m_dir.filePath("tone.wav");
        // A two-second 440 Hz stereo tone at 44100 Hz; conversion tests later check that the M4A
        // made from it arrives as 16 kHz mono.
        QVERIFY(runTool("sox", {"-n", "-r", "44100", "-c", "2", m_wav, "synth", "2", "sine", "440"}));
        m_m4a = m_dir.filePath("tone.m4a");
        QVERIFY(runTool("ffmpeg", {"-v", "error", "-y", "-i", m_wav, "-c:a", "aac", m_m4a}));
    }

    void languageSampleStarts_data()
    {
        // Expected starts fit n = min(5, floor(d / 30)) windows, at least one, spread evenly from
        // 0 to d − 30: 149 s gives n = 4 and a step of 119 / 3, one hour gives n = 5 and a step of
        // 3570 / 4 = 892.5. Zero, negative, NaN and infinite durations give only 0.
        QTest::addColumn<double>("duration");
        QTest::addColumn<QList<double>>("starts");
        const double nan = std::nan("");
        QTest::newRow("zero") << 0.0 << QList<double>{0};
        QTest::newRow("negative") << -5.0 << QList<double>{0};
        QTest::newRow("not a number") << nan << QList<double>{0};
        QTest::newRow("infinite") << HUGE_VAL << QList<double>{0};
        QTest::newRow("10 s") << 10.0 << QList<double>{0};
        QTest::newRow("59 s") << 59.0 << QList<double>{0};
        QTest::newRow("60 s") << 60.0 << QList<double>{0, 30};
        QTest::newRow("149 s") << 149.0 << QList<double>{0, 119.0 / 3, 238.0 / 3, 119};
        QTest::newRow("150 s") << 150.0 << QList<double>{0, 30, 60, 90, 120};
        QTest::newRow("one hour") << 3600.0 << QList<double>{0, 892.5, 1785, 2677.5, 3570};
    }

    void languageSampleStarts()
    {
        QFETCH(double, duration);
        QFETCH(QList<double>, starts);
        const auto actual = LocalWhisperTranscriber::languageSampleStarts(duration);
        QCOMPARE(actual.size(), starts.size());
        // Compared within 1e-9 because thirds such as 119 / 3 are not exact in floating point.
        for (qsizetype i = 0; i < starts.size(); ++i)
            QVERIFY2(std::abs(actual[i] - starts[i]) < 1e-9, qPrintable(QString::number(actual[i])));
    }

    void preferredLanguage_data()
    {
        using Pairs = QList<LocalWhisperTranscriber::LanguageLogProbability>;
        QTest::addColumn<Pairs>("pairs");
        QTest::addColumn<QString>("expected"); // empty: nothing
        // No windows means no preferred language, not an empty code.
        QTest::newRow("no windows") << Pairs{} << QString();
        QTest::newRow("one window") << Pairs{{"ko", -0.3f}} << "ko";
        // e^-0.1 = 0.90 for en against 2 * e^-0.5 = 1.21 for de: probabilities add up.
        QTest::newRow("probabilities summed, not log-probabilities")
            << Pairs{{"en", -0.1f}, {"de", -0.5f}, {"de", -0.5f}} << "de";
        QTest::newRow("equal sums go to the code that sorts first") << Pairs{{"en", -0.2f}, {"de", -0.2f}} << "de";
        // Worked: e^-10 for fr against e^-9 for it, so it wins; a missing entry thus loses to any
        // real log-probability above -10.
        QTest::newRow("a missing log-probability counts as e^-10")
            << Pairs{{"fr", -10.0f}, {"it", -9.0f}} << "it";
    }

    void preferredLanguage()
    {
        QFETCH(QList<LocalWhisperTranscriber::LanguageLogProbability>, pairs);
        QFETCH(QString, expected);
        const auto preferred = LocalWhisperTranscriber::preferredLanguage(pairs);
        // An empty expected string stands for no value; the second check keeps a returned empty
        // code from passing as none.
        QCOMPARE(preferred.value_or(QString()), expected);
        QCOMPARE(preferred.has_value(), !expected.isEmpty());
    }

    void languageCode_data()
    {
        // The code is the first non-empty part between hyphens, case untouched; with no such part
        // it falls back to ja.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("code");
        QTest::newRow("en-US") << "en-US" << "en";
        QTest::newRow("zh-CN") << "zh-CN" << "zh";
        QTest::newRow("bare code") << "ko" << "ko";
        QTest::newRow("case kept") << "Auto" << "Auto";
        QTest::newRow("leading hyphens") << "--fr-CA" << "fr";
        QTest::newRow("empty") << "" << "ja";
        QTest::newRow("hyphen only") << "-" << "ja";
    }

    void languageCode()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, code);
        QCOMPARE(LocalWhisperTranscriber::languageCode(identifier), code);
    }

    void cleanedSegments()
    {
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid(),
                    e = QUuid::createUuid();
        // Raw segments out of order, with special tokens, odd whitespace and one that is blank
        // once its tokens are gone.
        const QList<TranscriptSegment> raw{
            {a, 5.0, 7.0, "<|startoftranscript|><|en|> Later\n\tline  <|5.00|>"},
            {b, 1.0, 3.0, "  <|notimestamps|>  <|0.00|> "},
            {c, 1.0, 2.0, "Shorter <|x|>first"},
            {d, 1.0, 2.0, "Same times, second"},
            {e, 0.5, 9.0, "a <|tag with | pipe|> stays"},
        };
        const auto cleaned = LocalWhisperTranscriber::cleanedSegments(raw);
        // Expected: b is dropped as blank, tokens such as <|x|> are removed while a tag holding a
        // pipe stays as text, whitespace runs become single spaces and ends are trimmed, and
        // segments are sorted by start, with c and d, equal in both times, kept in input order.
        const QList<TranscriptSegment> expected{
            {e, 0.5, 9.0, "a <|tag with | pipe|> stays"},
            {c, 1.0, 2.0, "Shorter first"},
            {d, 1.0, 2.0, "Same times, second"},
            {a, 5.0, 7.0, "Later line"},
        };
        QCOMPARE(cleaned, expected);
    }

    void transcribesWithTheFixedOptions()
    {
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        // Two results, each with segments out of order; the second's only segment is an end token
        // that cleans to nothing.
        recognizer->results = {
            result("  <|en|>Hello there. ", {{2.5f, 4.0f, " second <|4.00|>"}, {0.0f, 2.5f, "<|0.00|> Hello"}}),
            result("\nGeneral Kenobi.\n", {{4.0f, 6.0f, "<|endoftext|>"}}),
        };
        // A fixed time, so generatedAt can be compared exactly.
        m_clock.setNow(QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC));
        LocalWhisperTranscriber transcriber(recognizer, m_clock);

        const TranscriptArtifact artifact = runTask(transcribe(transcriber, m_wav, "en-US"));

        // The engine is the recognizer's product name and the model, joined by a space.
        QCOMPARE(artifact.engine, "scripted large-v3-turbo-q5_0");
        QCOMPARE(artifact.locale, "en");
        QCOMPARE(artifact.boundary, ProcessingBoundary::local);
        QCOMPARE(artifact.generatedAt, m_clock.now());
        // Special tokens are cleaned from segments only; the full text keeps them.
        QCOMPARE(artifact.text, "<|en|>Hello there.  \nGeneral Kenobi.");
        // Both results' segments are merged, the empty one dropped and the rest sorted by start;
        // the text above is the two texts joined by one space and trimmed, hence two spaces before
        // the line break.
        QCOMPARE(artifact.segments.size(), 2);
        QCOMPARE(artifact.segments[0].text, "Hello");
        QCOMPARE(artifact.segments[0].start, 0.0);
        QCOMPARE(artifact.segments[1].text, "second");
        QCOMPARE(artifact.segments[1].end, 4.0);
        QVERIFY(!artifact.segments[0].id.isNull() && artifact.segments[0].id != artifact.segments[1].id);

        QCOMPARE(recognizer->transcribeCalls.size(), 1);
        const auto &call = recognizer->transcribeCalls.first();
        QCOMPARE(call.audioPath, m_wav); // a WAV recording is decoded as it is
        // The recording is passed with its channels summed.
        QCOMPARE(call.audio, (AudioInputOptions{AudioChannelMode::sumChannels, true}));

        // Every decoding option is pinned, so any change to the fixed settings fails here;
        // sampleLength 224 equals the scripted recognizer's maximumTokenContext.
        DecodingOptions expected;
        expected.task = DecodingTask::transcribe;
        expected.language = "en";
        expected.temperature = 0.0f;
        expected.temperatureIncrementOnFallback = 0.2f;
        expected.temperatureFallbackCount = 5;
        expected.sampleLength = 224;
        expected.topK = 5;
        expected.usePrefillPrompt = true;
        expected.detectLanguage = std::nullopt;
        expected.skipSpecialTokens = false;
        expected.withoutTimestamps = false;
        expected.wordTimestamps = true;
        expected.maxInitialTimestamp = std::nullopt;
        expected.maxWindowSeek = std::nullopt;
        expected.clipTimestamps = {};
        expected.windowClipTime = 1.0f;
        expected.promptTokens = {};
        expected.prefixTokens = {};
        expected.suppressBlank = false;
        expected.suppressTokens = std::nullopt;
        expected.compressionRatioThreshold = 2.4f;
        expected.logProbThreshold = -1.0f;
        expected.firstTokenLogProbThreshold = -1.5f;
        expected.noSpeechThreshold = 0.6f;
        expected.concurrentWorkerCount = std::nullopt;
        expected.chunkingStrategy = ChunkingStrategy::voiceActivityDetection;
        expected.verbose = false;
        QVERIFY(call.options == expected);

        // Only the model and folders are set; every other configuration field must keep its
        // default.
        PipelineConfiguration configuration;
        configuration.model = "large-v3-turbo-q5_0";
        configuration.modelFolder = m_installation.modelFolder;
        configuration.tokenizerFolder = m_installation.tokenizerFolder;
        QCOMPARE(recognizer->pipelineConfigurations.size(), 1);
        QVERIFY(recognizer->pipelineConfigurations.first() == configuration);
        // settle lets any queued release run before the gate is checked.
        settle();
        QVERIFY(!transcriber.executionGate().isBusy());
    }

    void localeIsPassedAsItsCode_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("code");
        // Auto goes out as the code Auto and starts no detection; the lower-case auto in the
        // detection tests is what triggers detection.
        QTest::newRow("Auto is not automatic") << "Auto" << "Auto";
        QTest::newRow("empty") << "" << "ja";
        QTest::newRow("hyphen") << "-" << "ja";
        QTest::newRow("bare code") << "ko" << "ko";
    }

    void localeIsPassedAsItsCode()
    {
        QFETCH(QString, locale);
        QFETCH(QString, code);
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        recognizer->results = {result("text", {})};
        LocalWhisperTranscriber transcriber(recognizer, m_clock);
        const auto artifact = runTask(transcribe(transcriber, m_wav, locale));
        QCOMPARE(artifact.locale, code);
        QCOMPARE(recognizer->transcribeCalls.first().options.language, std::optional<QString>(code));
        // No audio window was loaded, so no detection ran.
        QVERIFY(recognizer->windowRequests().isEmpty());
    }

    void detectsTheLanguageOverWindows()
    {
        const QString audio = m_dir.filePath("silence65.wav");
        // 65 s of 16 kHz mono silence gives n = floor(65 / 30) = 2 windows, at 0 and 65 − 30 = 35.
        QVERIFY(runTool("sox", {"-n", "-r", "16000", "-c", "1", audio, "trim", "0", "65"}));
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        recognizer->results = {result("Hallo", {})};
        // The second window's code has no log-probability of its own: it counts as e^-10.
        recognizer->detections = {{"de", {{"de", -0.7f}, {"en", -0.9f}}}, {"en", {{"de", -0.1f}}}};
        LocalWhisperTranscriber transcriber(recognizer, m_clock);

        const auto artifact = runTask(transcribe(transcriber, audio, "auto"));

        QCOMPARE(artifact.locale, "de");
        QCOMPARE(recognizer->transcribeCalls.first().options.language, std::optional<QString>("de"));
        const auto windows = recognizer->windowRequests();
        QCOMPARE(windows.size(), 2);
        QCOMPARE(windows[0].start, 0.0);
        QCOMPARE(windows[0].end, 30.0);
        QCOMPARE(windows[1].start, 35.0);
        QCOMPARE(windows[1].end, 65.0);
        QCOMPARE(windows[1].audioPath, audio);
        // Each window gets the scripted default of 16000 samples, all handed to detection.
        QCOMPARE(recognizer->detectionSampleCounts, (QList<int>{16000, 16000}));
    }

    void detectionSkipsEmptyWindowsAndFailsWithoutAny()
    {
        const QString audio = m_dir.filePath("silence65.wav");
        // Reuses the file made by the previous test, so this test must run after it.
        QVERIFY(QFileInfo::exists(audio));
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        recognizer->results = {result("text", {})};
        // The window at 0 is empty and skipped; the one at 35 gives 8 samples, so exactly one
        // detection runs.
        recognizer->window = [](double start, double) { return start == 0 ? std::vector<float>{} : std::vector<float>(8, 0.f); };
        recognizer->detections = {{"sv", {{"sv", -0.1f}}}};
        LocalWhisperTranscriber transcriber(recognizer, m_clock);
        QCOMPARE(runTask(transcribe(transcriber, audio, "auto")).locale, "sv");
        QCOMPARE(recognizer->detectionSampleCounts, QList<int>{8});

        recognizer->window = [](double, double) { return std::vector<float>{}; };
        // With every window empty there is nothing to vote on, so the run fails with noResult and
        // the recognizer's transcribe is not called again.
        QCOMPARE(errorCase([&] { runTask(transcribe(transcriber, audio, "auto")); }), LocalWhisperTranscriptionError::noResult);
        QVERIFY(recognizer->transcribeCalls.size() == 1);
        settle();
        QVERIFY(!transcriber.executionGate().isBusy());
    }

    void failsBeforeDecoding_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<int>("expected");
        QTest::newRow("no model folder") << "no model folder" << int(Case::modelNotInstalled);
        QTest::newRow("no tokenizer folder") << "no tokenizer folder" << int(Case::modelNotInstalled);
        QTest::newRow("model file missing") << "model file missing" << int(Case::incompleteInstallation);
        QTest::newRow("model file cut short") << "model file cut short" << int(Case::incompleteInstallation);
        QTest::newRow("model file is a folder") << "model file is a folder" << int(Case::incompleteInstallation);
        QTest::newRow("tokenizer missing") << "tokenizer missing" << int(Case::incompleteInstallation);
    }

    void failsBeforeDecoding()
    {
        QFETCH(QString, breakage);
        QFETCH(int, expected);
        QTemporaryDir root;
        Installation installation = makeInstallation(root.path());
        std::optional<QString> model = installation.modelFolder;
        std::optional<QString> tokenizer = installation.tokenizerFolder;
        const QString modelFile = installation.modelFolder + "/" + WhisperModelManager::speechModelFileName;
        // Each row breaks the installation one way: a folder missing altogether counts as not
        // installed, anything wrong inside present folders as incomplete.
        if (breakage == "no model folder")
            model.reset();
        else if (breakage == "no tokenizer folder")
            tokenizer.reset();
        else if (breakage == "model file missing")
            QVERIFY(QFile::remove(modelFile));
        else if (breakage == "model file cut short")
            QVERIFY(QFile(modelFile).resize(1000));
        else if (breakage == "model file is a folder")
            QVERIFY(QFile::remove(modelFile) && QDir().mkpath(modelFile));
        else if (breakage == "tokenizer missing")
            QVERIFY(QFile::remove(installation.tokenizerFolder + "/tokenizer.json"));

        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        recognizer->results = {result("text", {})};
        LocalWhisperTranscriber transcriber(recognizer, m_clock);
        const auto before = whisperFolders();
        // Uses the M4A source, which would need a conversion folder; no pipeline may be made
        // either.
        QCOMPARE(int(errorCase([&] { runTask(transcriber.transcribe(m_m4a, "en", model, tokenizer)); })), expected);
        QVERIFY(recognizer->pipelineConfigurations.isEmpty());
        QCOMPARE(whisperFolders(), before); // checked before any conversion
        settle();
        QVERIFY(!transcriber.executionGate().isBusy());
    }

    void blankTextIsNoResultEvenWithSegments()
    {
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        recognizer->results = {result("  ", {{0, 1, "words"}}), result("\n", {})};
        LocalWhisperTranscriber transcriber(recognizer, m_clock);
        QCOMPARE(errorCase([&] { runTask(transcribe(transcriber, m_wav)); }), Case::noResult);
    }

    void convertsM4aIntoAPrivateFolderRemovedAfterwards_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << "success";
        QTest::newRow("decoding fails") << "failure";
        QTest::newRow("cancelled while decoding") << "cancelled";
        QTest::newRow("upper-case extension") << "upper-case";
    }

    void convertsM4aIntoAPrivateFolderRemovedAfterwards()
    {
        QFETCH(QString, outcome);
        QString source = m_m4a;
        // An upper-case copy checks that the extension match ignores case, since this file must be
        // converted too.
        if (outcome == "upper-case") {
            source = m_dir.filePath("TONE.M4A");
            QFile::remove(source);
            QVERIFY(QFile::copy(m_m4a, source));
        }
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        recognizer->results = {result("text", {})};
        if (outcome == "failure")
            recognizer->transcriptionError = std::make_exception_ptr(Error("decoder broke"));
        QString folder;
        test::WavContents converted;
        QFile::Permissions permissions;
        // Runs inside transcribe while the converted file still exists, capturing its folder, WAV
        // header and folder permissions for checks after the folder is gone.
        recognizer->onTranscribe = [&](const QString &path) {
            folder = QFileInfo(path).absolutePath();
            converted = test::readWav(path);
            permissions = QFileInfo(folder).permissions();
        };
        CancellationSource cancellation;
        if (outcome == "cancelled")
            recognizer->holdTranscriptions = true;
        LocalWhisperTranscriber transcriber(recognizer, m_clock);
        auto task = transcribe(transcriber, source, "en", cancellation.token());
        if (outcome == "cancelled") {
            // Waits until the call is parked, so the folder exists and cancellation comes
            // mid-decoding; letting it go then makes the scripted recognizer throw
            // CancellationError.
            QTRY_COMPARE(recognizer->heldTranscriptions(), 1);
            QVERIFY(QFileInfo(folder).isDir());
            cancellation.cancel();
            recognizer->finishOneTranscription();
        }

        if (outcome == "failure")
            QVERIFY_THROWS_EXCEPTION(Error, runTask(std::move(task)));
        else if (outcome == "cancelled")
            QVERIFY_THROWS_EXCEPTION(CancellationError, runTask(std::move(task)));
        else
            runTask(std::move(task));

        const QFileInfo folderInfo(folder);
        // The folder sits directly in the private temp base, named with the prefix and an
        // upper-case UUID, and only its owner may use it.
        QCOMPARE(folderInfo.absolutePath(), QFileInfo(PrivateTempDir::base()).absoluteFilePath());
        QVERIFY(folderInfo.fileName().startsWith("olvane-whisper-"));
        const QString uuid = folderInfo.fileName().mid(QStringLiteral("olvane-whisper-").size());
        QVERIFY(!QUuid::fromString(uuid).isNull());
        QCOMPARE(uuid, uuid.toUpper());
        QCOMPARE(recognizer->transcribeCalls.first().audioPath, folder + "/audio.wav");
        QCOMPARE(permissions, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                     | QFile::WriteUser | QFile::ExeUser);
        QVERIFY(converted.valid);
        QCOMPARE(converted.sampleRate, 16000);
        QCOMPARE(converted.channels, 1);
        // Whatever the outcome, the folder is gone once the task ends.
        QVERIFY(!QFileInfo::exists(folder));
        settle();
        QVERIFY(!transcriber.executionGate().isBusy());
    }

    void failedConversionRemovesTheFolder()
    {
        const QString broken = m_dir.filePath("broken.m4a");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Text bytes under an m4a name make the conversion fail.
        file.write("not audio");
        file.close();
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        LocalWhisperTranscriber transcriber(recognizer, m_clock);
        const auto before = whisperFolders();
        // A failed conversion surfaces as AudioFileError, removes its folder and comes before any
        // pipeline is made.
        QVERIFY_THROWS_EXCEPTION(AudioFileError, runTask(transcribe(transcriber, broken)));
        QCOMPARE(whisperFolders(), before);
        QVERIFY(recognizer->pipelineConfigurations.isEmpty());
    }

    void keepsThePipelineUntilTheFoldersChange()
    {
        QTemporaryDir other;
        const Installation second = makeInstallation(other.path());
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        recognizer->results = {result("text", {})};
        LocalWhisperTranscriber transcriber(recognizer, m_clock);
        // Returns the serial of the pipeline the latest transcription used; serials grow by one
        // per construction.
        auto run = [&](const Installation &installation) {
            runTask(transcriber.transcribe(m_wav, "en", installation.modelFolder, installation.tokenizerFolder));
            return recognizer->transcribeCalls.last().pipelineSerial;
        };

        QCOMPARE(run(m_installation), 1);
        QCOMPARE(run(m_installation), 1); // loaded once for the same folders
        QCOMPARE(run(second), 2); // another model path loads again
        const Installation otherTokenizer{second.modelFolder, m_installation.tokenizerFolder};
        QCOMPARE(run(otherTokenizer), 3); // so does another tokenizer path alone
        // The next construction fails once; the attempt is still recorded, making four
        // configurations in all.
        recognizer->nextPipelineError = std::make_exception_ptr(Error("cannot load"));
        QVERIFY_THROWS_EXCEPTION(Error, run(m_installation));
        // The failed load did not replace pipeline 3, so the matching folders reuse it with no new
        // construction.
        QCOMPARE(run(otherTokenizer), 3); // a failed load keeps the earlier pipeline
        QCOMPARE(recognizer->pipelineConfigurations.size(), 4);
        QCOMPARE(recognizer->pipelineConfigurations.last().tokenizerFolder, m_installation.tokenizerFolder);
        QCOMPARE(recognizer->pipelineConfigurations.last().modelFolder, m_installation.modelFolder);
    }

    void runsOneAtATimeInArrivalOrder()
    {
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        recognizer->results = {result("text", {})};
        recognizer->holdTranscriptions = true;
        LocalWhisperTranscriber transcriber(recognizer, m_clock);
        QStringList paths;
        for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
            paths.append(m_dir.filePath(name));
            QFile::remove(paths.last());
            QVERIFY(QFile::copy(m_wav, paths.last()));
        }
        CancellationSource cancelC;
        // Tasks start at once: a enters the gate and parks in the recognizer, while b, c and d
        // queue behind it.
        auto a = transcribe(transcriber, paths[0]);
        auto b = transcribe(transcriber, paths[1]);
        auto c = transcribe(transcriber, paths[2], "en", cancelC.token());
        auto d = transcribe(transcriber, paths[3]);
        QTRY_COMPARE(recognizer->heldTranscriptions(), 1);
        QCOMPARE(transcriber.executionGate().queuedRequestCount(), 3);

        cancelC.cancel(); // a waiter leaves the line at once
        // c throws straight away while a is still parked, leaving two waiters.
        QVERIFY_THROWS_EXCEPTION(CancellationError, runTask(std::move(c)));
        QCOMPARE(transcriber.executionGate().queuedRequestCount(), 2);

        // Each round waits for the next holder to park, then lets it go: a, then b, then d.
        for (int i = 0; i < 3; ++i) {
            QTRY_COMPARE(recognizer->heldTranscriptions(), 1);
            recognizer->finishOneTranscription();
        }
        runTask(std::move(a));
        runTask(std::move(b));
        runTask(std::move(d));
        QStringList order;
        for (const auto &call : recognizer->transcribeCalls)
            order.append(call.audioPath);
        QCOMPARE(order, (QStringList{paths[0], paths[1], paths[3]}));
        // Never more than one transcription was inside the recognizer at a time.
        QCOMPARE(recognizer->mostTranscriptionsAtOnce, 1);
        settle();
        QVERIFY(!transcriber.executionGate().isBusy());
    }

    void cancelledBeforeTheGateTouchesNothing()
    {
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        LocalWhisperTranscriber transcriber(recognizer, m_clock);
        CancellationSource cancellation;
        cancellation.cancel();
        // The token is cancelled before the call, so the gate is never taken and no pipeline is
        // made.
        QVERIFY_THROWS_EXCEPTION(CancellationError, runTask(transcribe(transcriber, m_m4a, "en", cancellation.token())));
        QVERIFY(!transcriber.executionGate().isBusy());
        QVERIFY(recognizer->pipelineConfigurations.isEmpty());
    }

    void withoutARecognizerSaysTranscriptionIsUnavailable()
    {
        // A recognizer that cannot transcribe must surface a user-facing Error with a fixed
        // message.
        LocalWhisperTranscriber transcriber(std::make_shared<UnavailableSpeechRecognizer>(), m_clock);
        try {
            runTask(transcribe(transcriber, m_wav));
            QFAIL("transcription succeeded without a recognizer");
        } catch (const Error &error) {
            QCOMPARE(error.userMessage(), "Local transcription is not available in this build of Olvane.");
        }
    }

    // These texts are stored as recordings' failure messages and matched against later, so a
    // changed word would strand every recording that failed with the old one.
    void errorMessages_data()
    {
        QTest::addColumn<int>("errorCase");
        QTest::addColumn<QString>("message");
        QTest::newRow("model not installed")
            << int(Case::modelNotInstalled) << "The high-accuracy Whisper model is not installed. Download it once in Settings.";
        QTest::newRow("incomplete installation")
            << int(Case::incompleteInstallation)
            << "The local Whisper model or tokenizer is incomplete. Download it again in Settings.";
        QTest::newRow("no result") << int(Case::noResult) << "Whisper returned no transcript for this recording.";
    }

    void errorMessages()
    {
        QFETCH(int, errorCase);
        QFETCH(QString, message);
        // The error object and the static lookup must give the same text.
        const LocalWhisperTranscriptionError error{Case(errorCase)};
        QCOMPARE(error.userMessage(), message);
        QCOMPARE(LocalWhisperTranscriptionError::message(Case(errorCase)), message);
    }

    void needsModelSetup_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hasTranscript");
        QTest::addColumn<bool>("needed");
        // Setup is needed only for a failed recording without a transcript whose message equals
        // one of the two installation messages exactly; one dropped character already breaks the
        // match.
        const QString notInstalled = LocalWhisperTranscriptionError::message(Case::modelNotInstalled);
        const QString incomplete = LocalWhisperTranscriptionError::message(Case::incompleteInstallation);
        QTest::newRow("not installed") << int(ProcessingStage::failed) << notInstalled << false << true;
        QTest::newRow("incomplete") << int(ProcessingStage::failed) << incomplete << false << true;
        QTest::newRow("has a transcript") << int(ProcessingStage::failed) << incomplete << true << false;
        QTest::newRow("one character off") << int(ProcessingStage::failed) << notInstalled.chopped(1) << false << false;
        QTest::newRow("other failure") << int(ProcessingStage::failed) << "Whisper returned no transcript for this recording." << false << false;
        QTest::newRow("no message") << int(ProcessingStage::failed) << QString() << false << false;
        QTest::newRow("not failed") << int(ProcessingStage::transcribing) << notInstalled << false << false;
    }

    void needsModelSetup()
    {
        QFETCH(int, stage);
        QFETCH(QString, message);
        QFETCH(bool, hasTranscript);
        QFETCH(bool, needed);
        RecordingRecord record;
        record.stage = ProcessingStage::Case(stage);
        // A null message leaves failureMessage unset.
        if (!message.isNull())
            record.failureMessage = message;
        if (hasTranscript)
            record.transcript = TranscriptArtifact{};
        QCOMPARE(needsTranscriptionModelSetup(record), needed);
    }
};

QTEST_GUILESS_MAIN(LocalWhisperTranscriberTest)
#include "tst_LocalWhisperTranscriber.moc"
