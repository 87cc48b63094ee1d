#pragma once

#include "transcription/SpeechRecognizer.h"

namespace corvel {

// The speech recognizer over whisper.cpp's C API: large-v3-turbo in ggml form, with the
// silero model finding the stretches of speech. Decoding runs on the thread pool.
class WhisperCppRecognizer : public SpeechRecognizer
{
public:
    WhisperCppRecognizer();

    QString productName() const override;
    QCoro::Task<std::shared_ptr<SpeechPipeline>> makePipeline(PipelineConfiguration configuration) override;
    QCoro::Task<QList<RecognitionResult>> transcribe(std::shared_ptr<SpeechPipeline> pipeline, QString audioPath,
                                                     AudioInputOptions audio, DecodingOptions options,
                                                     CancellationToken token) override;
    std::vector<float> loadAudioWindow(const QString &audioPath, AudioChannelMode channels, double start,
                                       double end) override;
    QCoro::Task<LanguageDetection> detectLanguage(std::shared_ptr<SpeechPipeline> pipeline,
                                                  std::vector<float> samples) override;
    int maximumTokenContext() const override;
    QCoro::Task<QString> downloadModel(ModelDownloadRequest request, std::function<void(double)> progress,
                                       CancellationToken token) override;
};

} // namespace corvel
