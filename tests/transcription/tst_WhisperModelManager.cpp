/*
 * Tests WhisperModelManager against a local FakeHttpServer and a ScriptedSpeechRecognizer.
 * install() fetches each published ModelFile, checks its size and SHA-1, then asks the recognizer
 * once to load the pipeline, after which a tokenizer must be present. The install helper records
 * progress fractions and a collapsed sequence of progress and preparing events, so tests can
 * assert the order of phases. Failure cases check that bad or cancelled downloads leave no
 * .download leftovers, keep an earlier installation intact and never reach the preparing step.
 * Separate tests cover the static helpers for tokenizer detection, installation checks and the
 * published file list.
 */
#include "FakeHttpServer.h"
#include "ScriptedSpeechRecognizer.h"
#include "TaskRunner.h"

#include "support/Error.h"
#include "transcription/LocalWhisperTranscriptionError.h"
#include "transcription/ModelInstallationError.h"
#include "transcription/UnavailableSpeechRecognizer.h"
#include "transcription/WhisperModelManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace corvel;
using corvel::test::FakeHttpServer;
using corvel::test::ScriptedResponse;
using corvel::test::ScriptedSpeechRecognizer;
using corvel::test::runTask;

namespace {

// Each byte depends on index and seed, and i>>9 shifts the pattern every 512 bytes so the content
// is not a plain 256-byte cycle. Different seeds give different content of the same size, which
// the corrupt-download row relies on.
QByteArray bytes(int size, char seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(seed + i * 7 + (i >> 9));
    return out;
}

ModelFile published(const QString &name, const QString &remotePath, const QByteArray &content)
{
    // This is the file as the manager expects it published: local name, path relative to the base
    // address, byte size and lowercase hex SHA-1 of the content.
    return {name, remotePath, content.size(), QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing file yields an empty array, so a comparison against expected content simply fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool touch(const QString &path, const QByteArray &content = "{}")
{
    // Parent folders are created first. The result is true only if every byte was written; the
    // default content is an empty JSON object.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// What install() reported, in order.
struct Observed
{
    // Every fraction exactly as reported, including repeats.
    QList<double> progress;
    // 'progress' is recorded once per run of consecutive progress reports, so the list shows the
    // order of phases.
    QStringList events;
};

} // namespace

class WhisperModelManagerTest : public QObject
{
    Q_OBJECT

private:
    // Different sizes and seeds keep the two files from ever sharing a checksum.
    const QByteArray m_speech = bytes(300 * 1024, 3);
    const QByteArray m_voice = bytes(40 * 1024, 11);
    // m_files is rebuilt in init() before every test, so no test can see another's changes.
    QList<ModelFile> m_files;

    void serve(FakeHttpServer &server, const QByteArray &speech, const QByteArray &voice)
    {
        // The paths match the remotePath of each entry in m_files, under the server's root.
        server.respond("/models/speech.bin", ScriptedResponse::text(speech, 200, "application/octet-stream"));
        server.respond("/vad/voice.bin", ScriptedResponse::text(voice, 200, "application/octet-stream"));
    }

    QCoro::Task<WhisperModelInstallation> install(WhisperModelManager &manager, const QString &to, Observed &observed,
                                                  CancellationToken token = {})
    {
        // The callbacks capture observed by reference, so it must outlive the returned task; every
        // caller awaits the task at once through runTask.
        return manager.install(
            to,
            [&observed](double fraction) {
                observed.progress.append(fraction);
                if (observed.events.isEmpty() || observed.events.last() != "progress")
                    observed.events.append("progress");
            },
            [&observed] { observed.events.append("preparing"); }, token);
    }

    static QStringList leftovers(const QString &folder)
    {
        // QDir::Hidden is included so dot-prefixed partial downloads are found too.
        return QDir(folder).entryList({"*.download"}, QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void init()
    {
        m_files = {published("ggml-speech.bin", "models/speech.bin", m_speech),
                   published("ggml-voice.bin", "vad/voice.bin", m_voice)};
    }

    void containsTokenizer_data()
    {
        QTest::addColumn<QString>("layout"); // the file or folder to create; empty: nothing
        QTest::addColumn<bool>("expected");
        QTest::newRow("at the top") << "tokenizer.json" << true;
        QTest::newRow("in a sub-folder") << "openai/large-v3/tokenizer.json" << true;
        // Hidden sub-folders are not searched.
        QTest::newRow("only in a hidden sub-folder") << ".cache/tokenizer.json" << false;
        // A folder named tokenizer.json does not count; only a regular file does.
        QTest::newRow("a folder of that name") << "tokenizer.json/" << false;
        // Matching is case-sensitive.
        QTest::newRow("name differs in case") << "Tokenizer.json" << false;
        QTest::newRow("empty folder") << "" << false;
    }

    void containsTokenizer()
    {
        QFETCH(QString, layout);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        // A trailing slash means create a folder, not a file.
        if (layout.endsWith('/'))
            QVERIFY(QDir().mkpath(dir.filePath(layout)));
        else if (!layout.isEmpty())
            QVERIFY(touch(dir.filePath(layout)));
        QCOMPARE(WhisperModelManager::containsTokenizer(dir.path()), expected);
    }

    void missingTokenizerFolderHasNoTokenizer()
    {
        QTemporaryDir dir;
        // A folder that does not exist reports false instead of throwing.
        QVERIFY(!WhisperModelManager::containsTokenizer(dir.filePath("absent")));
    }

    void checkInstallation()
    {
        QTemporaryDir dir;
        const QString model = dir.filePath("model");
        const QString tokenizer = dir.filePath("Tokenizers");
        QVERIFY(touch(tokenizer + "/tokenizer.json"));
        for (const auto &file : WhisperModelManager::standardModelFiles()) {
            // Files are created empty and resized to the published size, so this check goes by
            // size and not by content.
            QVERIFY(touch(model + "/" + file.name, ""));
            QVERIFY(QFile(model + "/" + file.name).resize(file.size));
        }
        QVERIFY(runTask(WhisperModelManager::checkInstallation(model, tokenizer)));
        // If either folder is absent (nullopt), the installation is incomplete.
        QVERIFY(!runTask(WhisperModelManager::checkInstallation(std::nullopt, tokenizer)));
        QVERIFY(!runTask(WhisperModelManager::checkInstallation(model, std::nullopt)));
        // Shrinking one file to a single byte makes its size mismatch, which fails the check.
        QVERIFY(QFile(model + "/" + WhisperModelManager::voiceActivityModelFileName).resize(1));
        QVERIFY(!runTask(WhisperModelManager::checkInstallation(model, tokenizer)));
    }

    void installsVerifiedFilesAndPreparesOnce()
    {
        FakeHttpServer server;
        serve(server, m_speech, m_voice);
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        // The base address is the fake server's root, so each remotePath is requested from it.
        WhisperModelManager manager(recognizer, server.url("/"), m_files);
        QTemporaryDir dir;
        const QString to = dir.filePath("Models");
        Observed observed;

        const auto installation = runTask(install(manager, to, observed));

        // The model folder name comes from the manager, not from the file list, and tokenizers go
        // beside it under Tokenizers.
        QCOMPARE(installation.modelFolder, to + "/large-v3-turbo-q5_0");
        QCOMPARE(installation.tokenizerFolder, to + "/Tokenizers");
        QCOMPARE(readAll(installation.modelFolder + "/ggml-speech.bin"), m_speech);
        QCOMPARE(readAll(installation.modelFolder + "/ggml-voice.bin"), m_voice);
        QVERIFY(leftovers(installation.modelFolder).isEmpty());
        QVERIFY(QFileInfo(installation.tokenizerFolder + "/tokenizer.json").isFile());
        QVERIFY(WhisperModelManager::isCompleteInstallation(installation.modelFolder, installation.tokenizerFolder, m_files));

        // There is exactly one progress phase and then one preparing step, so every download
        // finishes before the pipeline is loaded.
        QCOMPARE(observed.events, (QStringList{"progress", "preparing"}));
        QVERIFY(observed.progress.size() >= 2);
        // Progress starts at 0, ends at 1 and strictly increases, so no fraction repeats.
        QCOMPARE(observed.progress.first(), 0.0);
        QCOMPARE(observed.progress.last(), 1.0);
        for (qsizetype i = 1; i < observed.progress.size(); ++i)
            QVERIFY(observed.progress[i] > observed.progress[i - 1]);

        // The recognizer is configured exactly once, with the same value the static
        // pipelineConfiguration builds.
        QCOMPARE(recognizer->pipelineConfigurations.size(), 1);
        QVERIFY(recognizer->pipelineConfigurations.first() == WhisperModelManager::pipelineConfiguration(
                    installation.modelFolder, installation.tokenizerFolder));
        // There is one request per file, speech model first.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().first().path, "/models/speech.bin");

        // Files already in place with the right checksum are not fetched again.
        Observed again;
        QCOMPARE(runTask(install(manager, to, again)), installation);
        QCOMPARE(server.requests().size(), 2);
        // Progress still reaches 1.0 when nothing needs downloading.
        QCOMPARE(again.progress.last(), 1.0);
    }

    void reportedProgressIsClamped()
    {
        FakeHttpServer server;
        serve(server, m_speech, m_voice);
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        // The recognizer reports out-of-range fractions before any download starts; the callback
        // must receive them clamped into [0, 1].
        recognizer->progressBeforeDownload = {-0.25, 0.5, 1.75};
        WhisperModelManager manager(recognizer, server.url("/"), m_files);
        QTemporaryDir dir;
        Observed observed;
        runTask(install(manager, dir.path(), observed));
        // -0.25 becomes 0.0, 0.5 passes through, and 1.75 becomes 1.0.
        QCOMPARE(observed.progress.mid(0, 3), (QList<double>{0.0, 0.5, 1.0}));
        for (const double fraction : observed.progress)
            QVERIFY(fraction >= 0 && fraction <= 1);
    }

    void refusesABadDownload_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<int>("status");
        QTest::newRow("truncated") << m_speech.left(m_speech.size() / 2) << 200;
        // Same size but different bytes, so only the SHA-1 comparison catches it.
        QTest::newRow("corrupt, same size") << bytes(m_speech.size(), 5) << 200;
        // Extra bytes beyond the published size must be refused as well.
        QTest::newRow("longer than published") << (m_speech + "more") << 200;
        // A non-success status fails even when a body is sent.
        QTest::newRow("not found") << QByteArray("missing") << 404;
        QTest::newRow("server error") << QByteArray() << 500;
    }

    void refusesABadDownload()
    {
        QFETCH(QByteArray, served);
        QFETCH(int, status);
        FakeHttpServer server;
        // Only the speech file is bad and the voice file is served correctly, so one bad file must
        // fail the whole install.
        server.respond("/models/speech.bin", ScriptedResponse::text(served, status));
        server.respond("/vad/voice.bin", ScriptedResponse::text(m_voice));
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        WhisperModelManager manager(recognizer, server.url("/"), m_files);
        QTemporaryDir dir;
        Observed observed;

        QVERIFY_THROWS_EXCEPTION(ModelInstallationError, runTask(install(manager, dir.path(), observed)));

        const QString folder = dir.filePath("large-v3-turbo-q5_0");
        // No trace of the bad file may stay behind, neither the final name nor a partial
        // .download.
        QVERIFY(!QFileInfo::exists(folder + "/ggml-speech.bin"));
        QVERIFY(leftovers(folder).isEmpty());
        QVERIFY(!observed.events.contains("preparing"));
        // The recognizer is never reached after a failed download.
        QVERIFY(recognizer->pipelineConfigurations.isEmpty());
    }

    // A new version of a file fails to arrive: the installed one keeps working.
    void failedRedownloadKeepsThePreviousInstallation_data()
    {
        QTest::addColumn<bool>("interrupt");
        QTest::newRow("interrupted") << true;
        QTest::newRow("damaged") << false;
    }

    void failedRedownloadKeepsThePreviousInstallation()
    {
        QFETCH(bool, interrupt);
        FakeHttpServer server;
        serve(server, m_speech, m_voice);
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        QTemporaryDir dir;
        Observed first;
        // This manager is used only for the first install. The later manager shares the recognizer
        // and folder but publishes a newer speech file.
        const auto installation = runTask(install(*std::make_unique<WhisperModelManager>(recognizer, server.url("/"), m_files),
                                                  dir.path(), first));

        // The update is 100 bytes longer and has a different seed, so both its size and its
        // checksum differ from the installed file.
        const QByteArray updated = bytes(m_speech.size() + 100, 9);
        QList<ModelFile> newer = m_files;
        newer[0] = published("ggml-speech.bin", "models/speech.bin", updated);
        WhisperModelManager manager(recognizer, server.url("/"), newer);
        CancellationSource cancellation;
        if (interrupt) {
            // A stalled response never completes, and the first request triggers cancel, so the
            // download is interrupted while in progress.
            server.respond("/models/speech.bin", ScriptedResponse::stalled());
            connect(&server, &FakeHttpServer::requestReceived, this, [&] { cancellation.cancel(); });
        } else {
            // The size is right but the bytes are wrong, so only the checksum rejects it.
            server.respond("/models/speech.bin", ScriptedResponse::text(bytes(updated.size(), 1)));
        }
        Observed second;
        if (interrupt)
            QVERIFY_THROWS_EXCEPTION(CancellationError, runTask(install(manager, dir.path(), second, cancellation.token())));
        else
            QVERIFY_THROWS_EXCEPTION(ModelInstallationError, runTask(install(manager, dir.path(), second)));

        // The old bytes are unchanged, so the unverified new version never replaced the installed
        // file.
        QCOMPARE(readAll(installation.modelFolder + "/ggml-speech.bin"), m_speech);
        QVERIFY(leftovers(installation.modelFolder).isEmpty());
        QVERIFY(WhisperModelManager::isCompleteInstallation(installation.modelFolder, installation.tokenizerFolder, m_files));
        // The old files do not satisfy the newer list, so a later install will try again.
        QVERIFY(!WhisperModelManager::isCompleteInstallation(installation.modelFolder, installation.tokenizerFolder, newer));
        QVERIFY(!second.events.contains("preparing"));
    }

    void loadingWithoutATokenizerIsIncomplete()
    {
        FakeHttpServer server;
        serve(server, m_speech, m_voice);
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        // The recognizer loads the pipeline but does not put a tokenizer in place.
        recognizer->bringsTokenizer = false;
        WhisperModelManager manager(recognizer, server.url("/"), m_files);
        QTemporaryDir dir;
        Observed observed;
        try {
            runTask(install(manager, dir.path(), observed));
            QFAIL("an installation without a tokenizer was accepted");
        } catch (const LocalWhisperTranscriptionError &error) {
            // The error must be specifically incompleteInstallation, not a generic failure.
            QCOMPARE(error.value(), LocalWhisperTranscriptionError::incompleteInstallation);
        }
        QCOMPARE(observed.events, (QStringList{"progress", "preparing"}));
        QCOMPARE(recognizer->pipelineConfigurations.size(), 1);
        // The Tokenizers folder exists even though loading left it without a tokenizer.
        QVERIFY(QFileInfo(dir.filePath("Tokenizers")).isDir());
    }

    void failedLoadIsThrownAfterPreparing()
    {
        FakeHttpServer server;
        serve(server, m_speech, m_voice);
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        // The next pipeline load fails with this error.
        recognizer->nextPipelineError = std::make_exception_ptr(Error("the model would not load"));
        WhisperModelManager manager(recognizer, server.url("/"), m_files);
        QTemporaryDir dir;
        Observed observed;
        try {
            runTask(install(manager, dir.path(), observed));
            QFAIL("a failed load was accepted");
        } catch (const Error &error) {
            // The recognizer's own message reaches the caller unchanged.
            QCOMPARE(error.userMessage(), "the model would not load");
        }
        // Preparing is reported once before the failure surfaces, with no retry.
        QCOMPARE(observed.events.count("preparing"), 1);
    }

    void withoutARecognizerNothingIsDownloaded()
    {
        FakeHttpServer server;
        serve(server, m_speech, m_voice);
        // An unavailable recognizer stops install before any request is made or any callback runs.
        WhisperModelManager manager(std::make_shared<UnavailableSpeechRecognizer>(), server.url("/"), m_files);
        QTemporaryDir dir;
        Observed observed;
        try {
            runTask(install(manager, dir.path(), observed));
            QFAIL("installed without a recognizer");
        } catch (const Error &error) {
            QCOMPARE(error.userMessage(), UnavailableSpeechRecognizer::message());
        }
        QVERIFY(server.requests().isEmpty());
        QVERIFY(observed.events.isEmpty());
    }

    void publishedFilesAreTheLargeTurboModelAndSilero()
    {
        const auto files = WhisperModelManager::standardModelFiles();
        // Files are required in list order: the speech model first, then the voice activity model.
        QCOMPARE(WhisperModelManager::requiredModelFiles(files),
                 (QStringList{"ggml-large-v3-turbo-q5_0.bin", "ggml-silero-v6.2.0.bin"}));
        // The base address followed by remotePath gives each file's full download address.
        QCOMPARE(QUrl(WhisperModelManager::defaultBaseAddress().toString() + files[0].remotePath),
                 QUrl("https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin"));
        QCOMPARE(QUrl(WhisperModelManager::defaultBaseAddress().toString() + files[1].remotePath),
                 QUrl("https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v6.2.0.bin"));
        // The voice activity model's published byte size is what the size check compares against.
        QCOMPARE(files[1].size, 885098);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(WhisperModelManagerTest)
#include "tst_WhisperModelManager.moc"
