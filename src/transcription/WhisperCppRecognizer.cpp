#include "transcription/WhisperCppRecognizer.h"

#include "support/DurableFile.h"
#include "support/Error.h"
#include "support/FileSystemError.h"
#include "support/ThreadPool.h"
#include "transcription/AudioFileReader.h"
#include "transcription/WhisperModelDownloader.h"
#include "transcription/WhisperModelManager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <whisper.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace corvel {

namespace {

// whisper.cpp decodes at most half its 448-token text context per window.
constexpr int kMaximumTokenContext = 224;
// Audio is decoded in pieces of this length so a long recording never sits in memory whole.
constexpr double kChunkSeconds = 30 * 60;

std::atomic<int> g_logThreshold{GGML_LOG_LEVEL_ERROR};

void logFiltered(ggml_log_level level, const char *text, void *)
{
    if (level >= g_logThreshold.load() && level != GGML_LOG_LEVEL_CONT)
        fputs(text, stderr);
}

class WhisperPipeline : public SpeechPipeline
{
public:
    WhisperPipeline(whisper_context *context, QString voiceActivityModel)
        : context(context)
        , voiceActivityModel(std::move(voiceActivityModel))
    {
    }
    ~WhisperPipeline() override { whisper_free(context); }

    whisper_context *const context;
    const QString voiceActivityModel;
    // A context decodes one thing at a time.
    std::mutex mutex;
};

std::shared_ptr<WhisperPipeline> whisperPipeline(const std::shared_ptr<SpeechPipeline> &pipeline)
{
    auto whisper = std::dynamic_pointer_cast<WhisperPipeline>(pipeline);
    if (!whisper)
        throw Error(QStringLiteral("The speech model is not loaded."));
    return whisper;
}

// whisper.cpp keeps its vocabulary inside the model file; the tokenizer folder gets a copy of
// it so an installation can be checked without opening the large model.
void exportTokenizer(whisper_context *context, const QString &folder, const QString &modelName)
{
    if (folder.isEmpty() || WhisperModelManager::containsTokenizer(folder))
        return;
    QJsonArray tokens;
    const int count = whisper_n_vocab(context);
    for (int id = 0; id < count; ++id) {
        const char *piece = whisper_token_to_str(context, id);
        tokens.append(QString::fromLatin1(QByteArray(piece ? piece : "").toBase64()));
    }
    QJsonObject document{{QStringLiteral("model"), modelName}, {QStringLiteral("encoding"), QStringLiteral("base64")},
                         {QStringLiteral("tokens"), tokens}};
    try {
        DurableFile::replaceAtomically(QDir(folder).filePath(WhisperModelManager::tokenizerFileName),
                                       QJsonDocument(document).toJson(QJsonDocument::Compact));
    } catch (const FileSystemError &error) {
        throw Error(QStringLiteral("The tokenizer could not be saved in “%1”: %2").arg(folder, error.userMessage()));
    }
}

whisper_full_params fullParameters(const DecodingOptions &options, const QByteArray &language,
                                   const QByteArray &voiceActivityModel)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.translate = options.task == DecodingTask::translate;
    params.language = language.constData();
    params.detect_language = options.detectLanguage.value_or(false);
    params.temperature = options.temperature;
    // whisper.cpp retries a failed window at rising temperatures until it passes 1.0: from 0 in
    // steps of 0.2 that is five fallbacks.
    params.temperature_inc = options.temperatureFallbackCount > 0 ? options.temperatureIncrementOnFallback : 0.0f;
    // Candidates sampled at a raised temperature.
    params.greedy.best_of = options.topK.value_or(params.greedy.best_of);
    params.no_timestamps = options.withoutTimestamps;
    params.token_timestamps = options.wordTimestamps;
    // Unset means no limit on where the first timestamp may fall.
    params.max_initial_ts = options.maxInitialTimestamp.value_or(0.0f);
    params.offset_ms = options.clipTimestamps.isEmpty() ? 0 : int(std::lround(options.clipTimestamps.first() * 1000));
    params.duration_ms = options.clipTimestamps.size() > 1
        ? int(std::lround((options.clipTimestamps.at(1) - options.clipTimestamps.first()) * 1000))
        : 0;
    params.initial_prompt = nullptr;
    params.prompt_tokens = nullptr;
    params.prompt_n_tokens = 0;
    params.suppress_blank = options.suppressBlank;
    params.suppress_nst = options.suppressTokens.has_value();
    if (options.compressionRatioThreshold)
        params.entropy_thold = *options.compressionRatioThreshold;
    if (options.logProbThreshold)
        params.logprob_thold = *options.logProbThreshold;
    if (options.noSpeechThreshold)
        params.no_speech_thold = *options.noSpeechThreshold;
    if (options.concurrentWorkerCount)
        params.n_threads = *options.concurrentWorkerCount;
    params.vad = options.chunkingStrategy == ChunkingStrategy::voiceActivityDetection;
    params.vad_model_path = params.vad ? voiceActivityModel.constData() : nullptr;
    params.vad_params = whisper_vad_default_params();
    params.print_progress = options.verbose;
    params.print_realtime = false;
    params.print_timestamps = options.verbose;
    // Special tokens stay out of the texts even when they are asked for: whisper.cpp would
    // write them as "[_BEG_]" and the like, which the transcriber's cleaning (made for the
    // "<|...|>" form) would leave in every segment.
    params.print_special = false;
    // whisper.cpp always primes the decoder with the start, language and task tokens (the
    // prefill). The sample length, the window clip time and the first-token threshold have no
    // counterpart: it caps every window at the model's maximum token context on its own.
    return params;
}

bool abortWhenCancelled(void *data)
{
    return static_cast<const CancellationToken *>(data)->isCancelled();
}

QList<RecognitionResult> decode(WhisperPipeline &pipeline, const QString &audioPath, const DecodingOptions &options,
                                const CancellationToken &token)
{
    const std::lock_guard lock(pipeline.mutex);
    const QByteArray language = options.language.value_or(QString()).toUtf8();
    const QByteArray voiceActivityModel = QFile::encodeName(pipeline.voiceActivityModel);
    whisper_full_params params = fullParameters(options, language, voiceActivityModel);
    CancellationToken abortToken = token;
    params.abort_callback = abortWhenCancelled;
    params.abort_callback_user_data = &abortToken;

    AudioFileReader reader(audioPath);
    const int chunkFrames = int(kChunkSeconds * AudioFileReader::kSampleRate);
    std::vector<float> samples(static_cast<size_t>(chunkFrames));
    QList<RecognitionResult> results;
    double chunkStart = 0;
    while (!reader.atEnd()) {
        token.throwIfCancelled();
        int filled = 0;
        while (filled < chunkFrames) {
            const int n = reader.read(samples.data() + filled, std::min(8192, chunkFrames - filled));
            if (n == 0)
                break;
            filled += n;
        }
        if (reader.readError())
            std::rethrow_exception(reader.readError());
        if (filled == 0)
            break;
        const int rc = whisper_full(pipeline.context, params, samples.data(), filled);
        token.throwIfCancelled();
        if (rc != 0)
            throw Error(QStringLiteral("Whisper could not transcribe this recording (error %1).").arg(rc));

        RecognitionResult result;
        const int count = whisper_full_n_segments(pipeline.context);
        for (int i = 0; i < count; ++i) {
            const QString text = QString::fromUtf8(whisper_full_get_segment_text(pipeline.context, i));
            // Segment times come in hundredths of a second from the start of the chunk.
            const float start = float(chunkStart + double(whisper_full_get_segment_t0(pipeline.context, i)) / 100.0);
            const float end = float(chunkStart + double(whisper_full_get_segment_t1(pipeline.context, i)) / 100.0);
            result.text += text;
            result.segments.append({start, end, text});
        }
        results.append(result);
        chunkStart += double(filled) / AudioFileReader::kSampleRate;
    }
    return results;
}

} // namespace

WhisperCppRecognizer::WhisperCppRecognizer()
{
    whisper_log_set(logFiltered, nullptr);
}

QString WhisperCppRecognizer::productName() const
{
    return QStringLiteral("whisper.cpp");
}

QCoro::Task<std::shared_ptr<SpeechPipeline>> WhisperCppRecognizer::makePipeline(PipelineConfiguration configuration)
{
    g_logThreshold = configuration.verbose ? GGML_LOG_LEVEL_INFO
        : configuration.logLevel == RecognizerLogLevel::none ? GGML_LOG_LEVEL_NONE + 100
        : configuration.logLevel == RecognizerLogLevel::errors ? GGML_LOG_LEVEL_ERROR
        : configuration.logLevel == RecognizerLogLevel::info ? GGML_LOG_LEVEL_INFO
                                                              : GGML_LOG_LEVEL_DEBUG;
    const QDir folder(configuration.modelFolder);
    const QString modelPath = folder.filePath(WhisperModelManager::speechModelFileName);
    const QString voiceActivityPath = folder.filePath(WhisperModelManager::voiceActivityModelFileName);
    // Construction never downloads: the installer has fetched and verified the files.
    for (const QString &path : {modelPath, voiceActivityPath}) {
        if (!QFileInfo(path).isFile())
            throw Error(QStringLiteral("The speech model file “%1” is missing.").arg(QFileInfo(path).fileName()));
    }
    const QString tokenizerFolder = configuration.tokenizerFolder;
    auto load = [modelPath, voiceActivityPath, tokenizerFolder] {
        whisper_context_params params = whisper_context_default_params();
        // Loading allocates the model and its decoding state: the pipeline is warm when it returns.
        whisper_context *context = whisper_init_from_file_with_params(QFile::encodeName(modelPath).constData(), params);
        if (!context)
            throw Error(QStringLiteral("The speech model could not be loaded from “%1”.").arg(modelPath));
        auto loaded = std::make_shared<WhisperPipeline>(context, voiceActivityPath);
        exportTokenizer(context, tokenizerFolder, QFileInfo(modelPath).fileName());
        return loaded;
    };
    std::shared_ptr<SpeechPipeline> pipeline = co_await runOnPool(std::move(load));
    co_return pipeline;
}

QCoro::Task<QList<RecognitionResult>> WhisperCppRecognizer::transcribe(std::shared_ptr<SpeechPipeline> pipeline,
                                                                       QString audioPath, AudioInputOptions,
                                                                       DecodingOptions options, CancellationToken token)
{
    // Audio options: every file is read through our decoder, which sums the channels and
    // streams the audio in chunks whatever the format.
    auto whisper = whisperPipeline(pipeline);
    auto work = [whisper, audioPath, options, token] { return decode(*whisper, audioPath, options, token); };
    co_return co_await runOnPool(std::move(work));
}

std::vector<float> WhisperCppRecognizer::loadAudioWindow(const QString &audioPath, AudioChannelMode, double start,
                                                         double end)
{
    return AudioFileReader::readWindow(audioPath, start, end);
}

QCoro::Task<LanguageDetection> WhisperCppRecognizer::detectLanguage(std::shared_ptr<SpeechPipeline> pipeline,
                                                                    std::vector<float> samples)
{
    auto whisper = whisperPipeline(pipeline);
    auto work = [whisper, samples = std::move(samples)] {
        const std::lock_guard lock(whisper->mutex);
        const int threads = whisper_full_default_params(WHISPER_SAMPLING_GREEDY).n_threads;
        if (whisper_pcm_to_mel(whisper->context, samples.data(), int(samples.size()), threads) != 0)
            throw Error(QStringLiteral("Whisper could not read this recording's audio."));
        std::vector<float> probabilities(size_t(whisper_lang_max_id() + 1), 0.0f);
        const int best = whisper_lang_auto_detect(whisper->context, 0, threads, probabilities.data());
        if (best < 0)
            throw Error(QStringLiteral("Whisper could not tell the language of this recording."));
        LanguageDetection detection;
        detection.language = QString::fromUtf8(whisper_lang_str(best));
        for (int id = 0; id < int(probabilities.size()); ++id) {
            if (probabilities[size_t(id)] > 0)
                detection.logProbabilities.insert(QString::fromUtf8(whisper_lang_str(id)),
                                                  std::log(probabilities[size_t(id)]));
        }
        return detection;
    };
    co_return co_await runOnPool(std::move(work));
}

int WhisperCppRecognizer::maximumTokenContext() const
{
    return kMaximumTokenContext;
}

QCoro::Task<QString> WhisperCppRecognizer::downloadModel(ModelDownloadRequest request,
                                                         std::function<void(double)> progress, CancellationToken token)
{
    co_return co_await WhisperModelDownloader::download(std::move(request), std::move(progress), std::move(token));
}

} // namespace corvel
