/*
 * Turns a recording into a transcript with an on-device speech recognizer. transcribe lets one
 * call run at a time through an execution gate and hands the work to transcribeHoldingGate. That
 * method checks the model installation, converts M4A input to a WAV copy in a private temporary
 * folder, loads or reuses the cached pipeline, settles the language, runs recognition and builds
 * the artifact from cleaned segments. When the language is automatic, it is chosen from up to five
 * 30-second samples spread over the recording, with each window's detection weighed by its
 * probability.
 */
#include "transcription/LocalWhisperTranscriber.h"

#include "support/ThreadPool.h"
#include "transcription/AudioFileReader.h"
#include "transcription/LocalWhisperTranscriptionError.h"
#include "transcription/WhisperAudioConverter.h"
#include "transcription/WhisperModelManager.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <map>

namespace corvel {

namespace {
// Length of each language sample. A sample may start no closer than kMinimumWindowSpacing to the
// one before, and at most kMaximumWindows are taken.
constexpr double kWindowSeconds = 30;
constexpr double kMinimumWindowSpacing = 20;
constexpr int kMaximumWindows = 5;
// Used when the detected language has no log-probability of its own. exp(-10) is about 0.000045,
// so such a window barely counts.
constexpr float kMissingLogProbability = -10.0f;
} // namespace

LocalWhisperTranscriber::LocalWhisperTranscriber(std::shared_ptr<SpeechRecognizer> recognizer, Clock &clock,
                                                 QObject *parent)
    : QObject(parent)
    , m_recognizer(std::move(recognizer))
    , m_clock(clock)
{
}

LocalWhisperTranscriber::~LocalWhisperTranscriber() = default;

QString LocalWhisperTranscriber::engine() const
{
    return m_recognizer->productName() + u' ' + WhisperModelManager::modelVariant;
}

// Every exception from the work is caught, so the temporary folder is removed and the gate
// released before the failure is rethrown.
QCoro::Task<TranscriptArtifact> LocalWhisperTranscriber::transcribe(QString audioPath, QString localeIdentifier,
                                                                    std::optional<QString> modelFolder,
                                                                    std::optional<QString> tokenizerFolder,
                                                                    CancellationToken token)
{
    // A failed or cancelled wait never held the gate, so there is nothing to give back.
    co_await m_executionGate.acquire(token);

    // Left empty unless the input is M4A, in which case transcribeHoldingGate fills it.
    PrivateTempDir temporaryFolder;
    std::exception_ptr failure;
    std::optional<TranscriptArtifact> artifact;
    try {
        artifact = co_await transcribeHoldingGate(std::move(audioPath), std::move(localeIdentifier),
                                                  std::move(modelFolder), std::move(tokenizerFolder), token,
                                                  &temporaryFolder);
    } catch (...) {
        failure = std::current_exception();
    }

    temporaryFolder.remove();
    // Released from the event loop rather than here, so the next waiter starts after this
    // call has returned to its caller.
    QMetaObject::invokeMethod(
        &m_executionGate, [gate = QPointer<TranscriptionExecutionGate>(&m_executionGate)] {
            if (gate)
                gate->release();
        },
        Qt::QueuedConnection);

    if (failure)
        std::rethrow_exception(failure);
    // Reached only without a failure, when the artifact has been set.
    co_return std::move(*artifact);
}

QCoro::Task<TranscriptArtifact> LocalWhisperTranscriber::transcribeHoldingGate(QString audioPath, QString localeIdentifier,
                                                                               std::optional<QString> modelFolder,
                                                                               std::optional<QString> tokenizerFolder,
                                                                               CancellationToken token,
                                                                               PrivateTempDir *temporaryFolder)
{
    token.throwIfCancelled();
    // Both folders must be given, and together they must form a complete installation, before any
    // audio is touched.
    if (!modelFolder || !tokenizerFolder)
        throw LocalWhisperTranscriptionError(LocalWhisperTranscriptionError::modelNotInstalled);
    if (!WhisperModelManager::isCompleteInstallation(*modelFolder, *tokenizerFolder))
        throw LocalWhisperTranscriptionError(LocalWhisperTranscriptionError::incompleteInstallation);

    QString input = audioPath;
    // The suffix is compared in lower case, so "Talk.M4A" is converted too.
    if (QFileInfo(audioPath).suffix().toLower() == QStringLiteral("m4a")) {
        // The recognizer reads m4a poorly, so it gets a WAV copy. The copy is the user's
        // speech: it goes in a folder only the user can read.
        *temporaryFolder = PrivateTempDir::create(temporaryFolderPrefix);
        input = temporaryFolder->filePath(convertedFileName);
        // The lambda holds its own copies of the paths and the token, because it runs on a pool
        // thread while this coroutine waits.
        auto convert = [audioPath, input, token] { writeWhisperWAV(audioPath, input, token); };
        co_await runOnPool(std::move(convert));
    }

    auto loaded = co_await pipeline(*modelFolder, *tokenizerFolder);

    QString language;
    if (localeIdentifier == automaticLanguage)
        language = co_await detectRecordingLanguage(input, loaded);
    else
        language = languageCode(localeIdentifier);

    AudioInputOptions audio;
    audio.channels = AudioChannelMode::sumChannels;
    audio.incremental = true;
    // Channels are summed, and the sample length passed in is the recognizer's maximum token
    // context.
    const QList<RecognitionResult> results = co_await m_recognizer->transcribe(
        loaded, input, audio, decodingOptions(language, m_recognizer->maximumTokenContext()), token);

    QStringList texts;
    QList<TranscriptSegment> segments;
    // The texts of all results are joined with a space, and every segment gets a fresh identifier.
    for (const auto &result : results) {
        texts.append(result.text);
        for (const auto &segment : result.segments)
            segments.append(TranscriptSegment{QUuid::createUuid(), double(segment.start), double(segment.end), segment.text});
    }
    const QString text = texts.join(u' ').trimmed();
    // Recognition that produced only white space counts as no result.
    if (text.isEmpty())
        throw LocalWhisperTranscriptionError(LocalWhisperTranscriptionError::noResult);

    TranscriptArtifact artifact;
    artifact.generatedAt = m_clock.now();
    artifact.engine = engine();
    artifact.locale = language;
    artifact.boundary = ProcessingBoundary::local;
    artifact.text = text;
    artifact.segments = cleanedSegments(std::move(segments));
    co_return artifact;
}

// All settings are fixed except the language and the sample length. Word time stamps are on,
// special tokens are kept for cleanedSegments to strip, and chunking uses voice activity
// detection.
DecodingOptions LocalWhisperTranscriber::decodingOptions(const QString &language, int sampleLength)
{
    DecodingOptions options;
    options.task = DecodingTask::transcribe;
    options.language = language;
    options.temperature = 0.0f;
    options.temperatureIncrementOnFallback = 0.2f;
    options.temperatureFallbackCount = 5;
    options.sampleLength = sampleLength;
    options.topK = 5;
    options.usePrefillPrompt = true;
    options.detectLanguage = std::nullopt;
    options.skipSpecialTokens = false;
    options.withoutTimestamps = false;
    options.wordTimestamps = true;
    options.maxInitialTimestamp = std::nullopt;
    options.maxWindowSeek = std::nullopt;
    options.clipTimestamps = {};
    options.windowClipTime = 1.0f;
    options.promptTokens = {};
    options.prefixTokens = {};
    options.suppressBlank = false;
    options.suppressTokens = std::nullopt;
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -1.0f;
    options.firstTokenLogProbThreshold = -1.5f;
    options.noSpeechThreshold = 0.6f;
    options.concurrentWorkerCount = std::nullopt;
    options.chunkingStrategy = ChunkingStrategy::voiceActivityDetection;
    options.verbose = false;
    return options;
}

// The cached pipeline is reused only when both folders match the ones it was loaded from; any
// other pair loads a new one.
QCoro::Task<std::shared_ptr<SpeechPipeline>> LocalWhisperTranscriber::pipeline(QString modelFolder, QString tokenizerFolder)
{
    if (m_pipeline && m_loadedModelFolder == modelFolder && m_loadedTokenizerFolder == tokenizerFolder)
        // A copy: QCoro moves from an lvalue handed to co_return, which would empty the cache.
        co_return std::shared_ptr<SpeechPipeline>(m_pipeline);
    // On failure the error passes through and the earlier pipeline stays cached.
    auto loaded = co_await m_recognizer->makePipeline(WhisperModelManager::pipelineConfiguration(modelFolder, tokenizerFolder));
    // The cache and its folders are replaced only after a successful load.
    m_pipeline = loaded;
    m_loadedModelFolder = modelFolder;
    m_loadedTokenizerFolder = tokenizerFolder;
    co_return loaded;
}

QCoro::Task<QString> LocalWhisperTranscriber::detectRecordingLanguage(QString audioPath,
                                                                      std::shared_ptr<SpeechPipeline> pipeline)
{
    // Reading the length opens the file on the pool, so an unopenable file throws from here. A NaN
    // length leads to a single window starting at 0.
    auto readDuration = [audioPath] { return AudioFileReader(audioPath).durationSeconds(); };
    const double duration = co_await runOnPool(std::move(readDuration));

    QList<LanguageLogProbability> detections;
    for (const double start : languageSampleStarts(duration)) {
        // With a known length, the window stops at the end of the audio: for 45 s and a start of
        // 15 s, it runs to 45 s.
        const double end = std::isfinite(duration) ? std::min(duration, start + kWindowSeconds) : start + kWindowSeconds;
        auto load = [recognizer = m_recognizer, audioPath, start, end] {
            return recognizer->loadAudioWindow(audioPath, AudioChannelMode::sumChannels, start, end);
        };
        std::vector<float> samples = co_await runOnPool(std::move(load));
        // Windows that decode to nothing are skipped. When every window is empty, no language is
        // found and noResult is thrown.
        if (samples.empty())
            continue;
        const LanguageDetection detection = co_await m_recognizer->detectLanguage(pipeline, std::move(samples));
        detections.append({detection.language, detection.logProbabilities.value(detection.language, kMissingLogProbability)});
    }
    const auto preferred = preferredLanguage(detections);
    if (!preferred)
        throw LocalWhisperTranscriptionError(LocalWhisperTranscriptionError::noResult);
    co_return *preferred;
}

void LocalWhisperTranscriber::writeWhisperWAV(const QString &from, const QString &to, const CancellationToken &token)
{
    WhisperAudioConverter::writeWhisperWAV(from, to, token);
}

// The window count is the length in 30 s units, truncated and held between 1 and 5. The starts are
// spread evenly from 0 to the length minus one window. For example, 100 s gives three windows at
// 0, 35 and 70; 200 s gives five at 0, 42.5, 85, 127.5 and 170; anything under 60 s gives only 0.
QList<double> LocalWhisperTranscriber::languageSampleStarts(double duration)
{
    if (!std::isfinite(duration) || duration <= 0)
        return {0};
    const int count = int(std::clamp(duration / kWindowSeconds, 1.0, double(kMaximumWindows)));
    const double span = duration >= kWindowSeconds ? duration - kWindowSeconds : 0;
    if (count == 1)
        return {0};
    QList<double> starts;
    for (int i = 0; i < count; ++i) {
        const double candidate = span * double(i) / double(count - 1);
        if (starts.isEmpty() || candidate - starts.last() >= kMinimumWindowSpacing)
            starts.append(candidate);
    }
    return starts;
}

std::optional<QString> LocalWhisperTranscriber::preferredLanguage(const QList<LanguageLogProbability> &detections)
{
    if (detections.isEmpty())
        return std::nullopt;
    // Probabilities add up across windows; log-probabilities would not.
    std::map<QString, double> sums;
    for (const auto &detection : detections)
        sums[detection.language] += std::exp(double(detection.logProbability));
    // The map is ordered by code, so the first of equal sums is the one that sorts first.
    auto best = sums.begin();
    for (auto it = sums.begin(); it != sums.end(); ++it) {
        if (it->second > best->second)
            best = it;
    }
    return best->first;
}

// Takes the part before the first hyphen, so "en-US" gives "en". An identifier with no such part,
// such as an empty one or "-", gives fallbackLanguageCode. Underscores are not split, so "en_US"
// stays whole.
QString LocalWhisperTranscriber::languageCode(const QString &localeIdentifier)
{
    const QStringList pieces = localeIdentifier.split(u'-', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? fallbackLanguageCode : pieces.first();
}

// Removes every <|...|> token, collapses runs of white space to one space, trims, and drops
// segments left empty: "<|0.00|> Hello   world<|2.40|>" becomes "Hello world". The stable sort
// orders by start, then by end, and keeps the recognizer's order for exact ties.
QList<TranscriptSegment> LocalWhisperTranscriber::cleanedSegments(QList<TranscriptSegment> segments)
{
    static const QRegularExpression specialToken(QStringLiteral("<\\|[^|]*\\|>"));
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QList<TranscriptSegment> kept;
    for (auto &segment : segments) {
        QString text = segment.text;
        text.remove(specialToken);
        text.replace(whiteSpace, QStringLiteral(" "));
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        segment.text = text;
        kept.append(std::move(segment));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const TranscriptSegment &a, const TranscriptSegment &b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    });
    return kept;
}

} // namespace corvel
