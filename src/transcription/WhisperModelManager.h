#pragma once

#include "support/CancellationToken.h"
#include "transcription/SpeechRecognizer.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvel {

// The two folders of a finished installation.
struct WhisperModelInstallation
{
    QString modelFolder;
    QString tokenizerFolder;

    friend bool operator==(const WhisperModelInstallation &, const WhisperModelInstallation &) = default;
};

// Where the model setup stands, as the library store publishes it.
class WhisperSetupPhase
{
public:
    enum Case { idle, downloading, preparing, ready, failed };

    WhisperSetupPhase(Case value = idle) // NOLINT(google-explicit-constructor)
        : m_case(value)
    {
    }
    static WhisperSetupPhase failure(QString message) { return WhisperSetupPhase(failed, std::move(message)); }

    Case value() const noexcept { return m_case; }
    // The failure's message; empty for every other phase.
    const QString &message() const noexcept { return m_message; }

    friend bool operator==(const WhisperSetupPhase &, const WhisperSetupPhase &) = default;

private:
    WhisperSetupPhase(Case value, QString message)
        : m_case(value)
        , m_message(std::move(message))
    {
    }

    Case m_case;
    QString m_message;
};

// Installs the speech model (whisper.cpp's large-v3-turbo file and the silero voice-activity
// model) and tells whether an installation is complete.
class WhisperModelManager
{
public:
    static inline const QString modelVariant = QStringLiteral("large-v3-turbo-q5_0");
    static inline const QString tokenizerFolderName = QStringLiteral("Tokenizers");
    static inline const QString tokenizerFileName = QStringLiteral("tokenizer.json");
    static inline const QString speechModelFileName = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");
    static inline const QString voiceActivityModelFileName = QStringLiteral("ggml-silero-v6.2.0.bin");

    static QUrl defaultBaseAddress();
    // The published files of the model variant, in the order they are checked and fetched.
    static QList<ModelFile> standardModelFiles();
    // The names of the files a complete model folder holds.
    static QStringList requiredModelFiles(const QList<ModelFile> &files = standardModelFiles());

    // True at the first regular, non-hidden file named "tokenizer.json" anywhere below
    // `folder`; false when there is none or the folder cannot be read.
    static bool containsTokenizer(const QString &folder);

    // Every required file is a regular file of its published size directly in `modelFolder`,
    // and the tokenizer folder holds the tokenizer. Sizes rather than checksums keep this
    // cheap enough to run before every transcription; the checksum was verified when the
    // file was moved into place.
    static bool isCompleteInstallation(const QString &modelFolder, const QString &tokenizerFolder,
                                       const QList<ModelFile> &files = standardModelFiles());

    // How the transcriber and the installer build a pipeline for these folders.
    static PipelineConfiguration pipelineConfiguration(const QString &modelFolder, const QString &tokenizerFolder);

    // The completeness check away from the calling thread; false when either path is absent.
    static QCoro::Task<bool> checkInstallation(std::optional<QString> modelFolder, std::optional<QString> tokenizerFolder);

    explicit WhisperModelManager(std::shared_ptr<SpeechRecognizer> recognizer, QUrl baseAddress = defaultBaseAddress(),
                                 QList<ModelFile> files = standardModelFiles());

    // Downloads the model below `to`, loads it once to prepare it and bring in the tokenizer,
    // and returns the two folders. `progress` gets the download's fraction done (0 to 1);
    // `preparing` is called once, after the download, before the model is loaded.
    QCoro::Task<WhisperModelInstallation> install(QString to, std::function<void(double)> progress,
                                                  std::function<void()> preparing, CancellationToken token = {});

private:
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    QUrl m_baseAddress;
    QList<ModelFile> m_files;
};

} // namespace corvel
