#pragma once

#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvel {

// A loaded model, ready to decode. Opaque to everyone but the recognizer that made it.
class SpeechPipeline
{
public:
    virtual ~SpeechPipeline() = default;
};

enum class RecognizerLogLevel { none, errors, info, debug };

// How a pipeline is built. Every component the recognizer could take from outside (audio
// processing, features, encoder, decoder, filters, seeking, voice detection) is its own.
struct PipelineConfiguration
{
    QString model;
    QString modelFolder;
    QString tokenizerFolder;
    bool download = false;
    bool load = true;
    bool prewarm = true;
    bool verbose = false;
    RecognizerLogLevel logLevel = RecognizerLogLevel::errors;
    bool backgroundDownloadSession = false;

    friend bool operator==(const PipelineConfiguration &, const PipelineConfiguration &) = default;
};

enum class AudioChannelMode { sumChannels };

struct AudioInputOptions
{
    AudioChannelMode channels = AudioChannelMode::sumChannels;
    // Load the audio a chunk at a time with the recognizer's own chunk length and limit.
    bool incremental = true;

    friend bool operator==(const AudioInputOptions &, const AudioInputOptions &) = default;
};

enum class DecodingTask { transcribe, translate };
enum class ChunkingStrategy { none, voiceActivityDetection };

// The decoding options a transcription is run with. An empty optional means "the
// recognizer's default".
struct DecodingOptions
{
    DecodingTask task = DecodingTask::transcribe;
    std::optional<QString> language;
    float temperature = 0;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    std::optional<int> sampleLength;
    std::optional<int> topK;
    bool usePrefillPrompt = true;
    std::optional<bool> detectLanguage;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    QList<float> clipTimestamps;
    std::optional<float> windowClipTime;
    QList<int> promptTokens;
    QList<int> prefixTokens;
    bool suppressBlank = true;
    std::optional<QList<int>> suppressTokens;
    std::optional<float> compressionRatioThreshold;
    std::optional<float> logProbThreshold;
    std::optional<float> firstTokenLogProbThreshold;
    std::optional<float> noSpeechThreshold;
    std::optional<int> concurrentWorkerCount;
    ChunkingStrategy chunkingStrategy = ChunkingStrategy::none;
    bool verbose = false;

    friend bool operator==(const DecodingOptions &, const DecodingOptions &) = default;
};

struct RecognizedSegment
{
    float start = 0;
    float end = 0;
    QString text;
};

struct RecognitionResult
{
    QString text;
    QList<RecognizedSegment> segments;
};

struct LanguageDetection
{
    QString language;
    QHash<QString, float> logProbabilities;
};

// One file of a model installation as it is published: where it lives below the download
// address, and the size and SHA-1 it must have.
struct ModelFile
{
    QString name;
    QString remotePath;
    qint64 size = 0;
    QByteArray sha1Hex;
};

struct ModelDownloadRequest
{
    QString variant;
    QString downloadBase;
    QUrl endpoint;
    QList<ModelFile> files;
    bool backgroundSession = false;
};

// The on-device speech recognizer, seen through the operations the transcriber and the model
// installer need of it. Implementations: whisper.cpp when the build has it, a stand-in that
// says local transcription is unavailable otherwise, and a scripted one for tests.
class SpeechRecognizer
{
public:
    virtual ~SpeechRecognizer() = default;

    // Product name at the head of the transcript's engine text.
    virtual QString productName() const = 0;

    // Loads (and prewarms) the model of `configuration`; brings the tokenizer files into the
    // tokenizer folder when they are missing there.
    virtual QCoro::Task<std::shared_ptr<SpeechPipeline>> makePipeline(PipelineConfiguration configuration) = 0;

    // Decodes a whole audio file: any archive format but m4a, which arrives as 16 kHz mono WAV.
    virtual QCoro::Task<QList<RecognitionResult>> transcribe(std::shared_ptr<SpeechPipeline> pipeline, QString audioPath,
                                                             AudioInputOptions audio, DecodingOptions options,
                                                             CancellationToken token) = 0;

    // The samples of one window of a file in the recognizer's input format; empty when the
    // window holds nothing.
    virtual std::vector<float> loadAudioWindow(const QString &audioPath, AudioChannelMode channels, double start,
                                               double end) = 0;

    virtual QCoro::Task<LanguageDetection> detectLanguage(std::shared_ptr<SpeechPipeline> pipeline,
                                                          std::vector<float> samples) = 0;

    // The largest number of tokens one window may decode to.
    virtual int maximumTokenContext() const = 0;

    // Downloads the files of a model below `request.downloadBase`, reporting the fraction
    // done (0 to 1), and returns the folder that holds them.
    virtual QCoro::Task<QString> downloadModel(ModelDownloadRequest request, std::function<void(double)> progress,
                                               CancellationToken token) = 0;

    // The recognizer of this build.
    static std::shared_ptr<SpeechRecognizer> createDefault();
};

} // namespace corvel
