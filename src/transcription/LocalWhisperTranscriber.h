#pragma once

#include "archive/TranscriptArtifact.h"
#include "platform/PrivateTempDir.h"
#include "support/CancellationToken.h"
#include "support/Clock.h"
#include "transcription/SpeechRecognizer.h"
#include "transcription/TranscriptionExecutionGate.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace corvel {

// Turns one recording's audio into a timed transcript on this machine. Transcriptions run
// one at a time behind the execution gate; the loaded model is kept between calls and
// reloaded only when the installation folders change. Main-thread only.
class LocalWhisperTranscriber : public QObject
{
    Q_OBJECT

public:
    static inline const QString automaticLanguage = QStringLiteral("auto");
    static inline const QString fallbackLanguageCode = QStringLiteral("ja");
    static inline const QString temporaryFolderPrefix = QStringLiteral("olvane-whisper-");
    static inline const QString convertedFileName = QStringLiteral("audio.wav");

    struct LanguageLogProbability
    {
        QString language;
        float logProbability = 0;
    };

    explicit LocalWhisperTranscriber(std::shared_ptr<SpeechRecognizer> recognizer = SpeechRecognizer::createDefault(),
                                     Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~LocalWhisperTranscriber() override;

    // `localeIdentifier` is "auto" (detect the language), a locale such as "en-US" or a bare
    // code; the folders are the stored installation, absent when none was installed. Throws
    // LocalWhisperTranscriptionError, CancellationError, the file-system, audio and conversion
    // errors, or the recognizer's error, unchanged.
    QCoro::Task<TranscriptArtifact> transcribe(QString audioPath, QString localeIdentifier,
                                               std::optional<QString> modelFolder,
                                               std::optional<QString> tokenizerFolder, CancellationToken token = {});

    // "<recognizer> <model variant>", the transcript's engine.
    QString engine() const;

    TranscriptionExecutionGate &executionGate() noexcept { return m_executionGate; }

    static void writeWhisperWAV(const QString &from, const QString &to, const CancellationToken &token = {});
    // Start times of the (at most five) 30-second windows language detection listens to.
    static QList<double> languageSampleStarts(double duration);
    // The language with the largest summed probability; ties go to the code that sorts first.
    static std::optional<QString> preferredLanguage(const QList<LanguageLogProbability> &detections);
    static QString languageCode(const QString &localeIdentifier);
    // Strips special tokens and extra white space, drops empty segments, orders by time.
    static QList<TranscriptSegment> cleanedSegments(QList<TranscriptSegment> segments);
    static DecodingOptions decodingOptions(const QString &language, int sampleLength);

private:
    QCoro::Task<TranscriptArtifact> transcribeHoldingGate(QString audioPath, QString localeIdentifier,
                                                          std::optional<QString> modelFolder,
                                                          std::optional<QString> tokenizerFolder,
                                                          CancellationToken token, PrivateTempDir *temporaryFolder);
    QCoro::Task<QString> detectRecordingLanguage(QString audioPath, std::shared_ptr<SpeechPipeline> pipeline);
    QCoro::Task<std::shared_ptr<SpeechPipeline>> pipeline(QString modelFolder, QString tokenizerFolder);

    std::shared_ptr<SpeechRecognizer> m_recognizer;
    Clock &m_clock;
    TranscriptionExecutionGate m_executionGate;
    std::shared_ptr<SpeechPipeline> m_pipeline;
    std::optional<QString> m_loadedModelFolder;
    std::optional<QString> m_loadedTokenizerFolder;
};

} // namespace corvel
