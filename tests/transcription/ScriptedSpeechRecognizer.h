#pragma once

#include "support/Suspension.h"
#include "transcription/SpeechRecognizer.h"

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace corvel::test {

// A speech recognizer that answers from a script and records what it was asked. Pipelines
// are numbered in the order they were made. The model download goes through the real
// downloader unless a failure is scripted, so installer tests exercise real HTTP.
class ScriptedSpeechRecognizer : public QObject, public SpeechRecognizer
{
    Q_OBJECT

public:
    struct Pipeline : SpeechPipeline
    {
        int serial = 0;
        PipelineConfiguration configuration;
    };

    struct TranscribeCall
    {
        int pipelineSerial = 0;
        QString audioPath;
        AudioInputOptions audio;
        DecodingOptions options;
    };

    struct WindowRequest
    {
        QString audioPath;
        double start = 0;
        double end = 0;
    };

    // --- the script ---
    QList<RecognitionResult> results;
    std::exception_ptr transcriptionError;
    // Thrown by the next pipeline construction only.
    std::exception_ptr nextPipelineError;
    // Pipeline construction writes tokenizer.json into the tokenizer folder when it has none.
    bool bringsTokenizer = true;
    // Samples of a window; by default one second of silence.
    std::function<std::vector<float>(double start, double end)> window = [](double, double) {
        return std::vector<float>(16000, 0.0f);
    };
    // One answer per detectLanguage call, in order.
    std::deque<LanguageDetection> detections;
    std::exception_ptr downloadError;
    // Fractions reported as they are before the real download starts.
    QList<double> progressBeforeDownload;
    // While on, every transcription waits until finishOneTranscription() lets it go.
    bool holdTranscriptions = false;
    // Called at the start of every transcription, with the path it was given.
    std::function<void(const QString &)> onTranscribe;

    // --- what happened ---
    QList<PipelineConfiguration> pipelineConfigurations;
    QList<TranscribeCall> transcribeCalls;
    QList<WindowRequest> windowRequests() const;
    QList<int> detectionSampleCounts;
    QList<ModelDownloadRequest> downloadRequests;
    int transcriptionsInProgress = 0;
    int mostTranscriptionsAtOnce = 0;

    // Resumes the oldest held transcription; returns false when none is held.
    bool finishOneTranscription();
    int heldTranscriptions() const { return int(m_held.size()); }

    QString productName() const override { return QStringLiteral("scripted"); }
    QCoro::Task<std::shared_ptr<SpeechPipeline>> makePipeline(PipelineConfiguration configuration) override;
    QCoro::Task<QList<RecognitionResult>> transcribe(std::shared_ptr<SpeechPipeline> pipeline, QString audioPath,
                                                     AudioInputOptions audio, DecodingOptions options,
                                                     CancellationToken token) override;
    std::vector<float> loadAudioWindow(const QString &audioPath, AudioChannelMode channels, double start,
                                       double end) override;
    QCoro::Task<LanguageDetection> detectLanguage(std::shared_ptr<SpeechPipeline> pipeline,
                                                  std::vector<float> samples) override;
    int maximumTokenContext() const override { return 224; }
    QCoro::Task<QString> downloadModel(ModelDownloadRequest request, std::function<void(double)> progress,
                                       CancellationToken token) override;

private:
    std::deque<std::shared_ptr<Suspension>> m_held;
    mutable std::mutex m_windowMutex; // windows load on pool threads
    QList<WindowRequest> m_windowRequests;
    int m_pipelines = 0;
};

} // namespace corvel::test
