#pragma once

#include "transcription/SpeechRecognizer.h"

namespace corvel {

// The recognizer of a build without whisper.cpp: every operation fails with one message that
// says local transcription is not part of this build.
class UnavailableSpeechRecognizer : public SpeechRecognizer
{
public:
    static QString message();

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
