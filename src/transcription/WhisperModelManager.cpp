/*
 * Describes the model's published files and builds or checks a local installation of them.
 * install() creates the target folder and downloads through the recognizer with a clamped progress
 * callback. It then calls preparing, creates the tokenizer folder, loads one pipeline and requires
 * isCompleteInstallation before returning both folders. The completeness test looks only at the
 * presence and size of each file directly in the model folder, plus a tokenizer file anywhere
 * under the tokenizer folder. checkInstallation runs that test on the thread pool.
 */
#include "transcription/WhisperModelManager.h"

#include "support/ThreadPool.h"
#include "transcription/LocalWhisperTranscriptionError.h"
#include "transcription/ModelInstallationError.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace corvel {

QUrl WhisperModelManager::defaultBaseAddress()
{
    return QUrl(QStringLiteral("https://huggingface.co/"));
}

QList<ModelFile> WhisperModelManager::standardModelFiles()
{
    // Each entry pairs a local name, a path below the base address, a size in bytes and the SHA-1
    // the downloader checks. Replacing a model means changing all four together.
    return {
        ModelFile{speechModelFileName, QStringLiteral("ggerganov/whisper.cpp/resolve/main/") + speechModelFileName,
                  574041195, QByteArrayLiteral("e050f7970618a659205450ad97eb95a18d69c9ee")},
        ModelFile{voiceActivityModelFileName, QStringLiteral("ggml-org/whisper-vad/resolve/main/") + voiceActivityModelFileName,
                  885098, QByteArrayLiteral("470e5d9d094ddba2f0a512cecc3732a252188abd")},
    };
}

QStringList WhisperModelManager::requiredModelFiles(const QList<ModelFile> &files)
{
    QStringList names;
    // Keeps the order of files, duplicates included.
    for (const auto &file : files)
        names.append(file.name);
    return names;
}

bool WhisperModelManager::containsTokenizer(const QString &folder)
{
    // A missing path, or one that is a plain file, gives false without a walk.
    if (!QFileInfo(folder).isDir())
        return false;
    // Without QDir::Hidden the walk neither lists nor enters hidden files and folders.
    QDirIterator walk(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo item = walk.fileInfo();
        // A symlink named tokenizer.json does not count, even if it points at a regular file.
        if (item.fileName() == tokenizerFileName && item.isFile() && !item.isSymLink())
            return true;
    }
    return false;
}

bool WhisperModelManager::isCompleteInstallation(const QString &modelFolder, const QString &tokenizerFolder,
                                                 const QList<ModelFile> &files)
{
    const QDir folder(modelFolder);
    // An empty list leaves only the tokenizer test.
    for (const auto &file : files) {
        const QFileInfo item(folder.filePath(file.name));
        // Only the final names are looked up, so a leftover ".download" file does not count. A
        // final file of the wrong length fails.
        if (!item.isFile() || item.size() != file.size)
            return false;
    }
    return containsTokenizer(tokenizerFolder);
}

PipelineConfiguration WhisperModelManager::pipelineConfiguration(const QString &modelFolder, const QString &tokenizerFolder)
{
    PipelineConfiguration configuration;
    // Fixed settings shared by the installer and the transcriber; only the two folders differ
    // between calls.
    configuration.model = modelVariant;
    configuration.modelFolder = modelFolder;
    configuration.tokenizerFolder = tokenizerFolder;
    configuration.download = false;
    configuration.load = true;
    configuration.prewarm = true;
    configuration.verbose = false;
    configuration.logLevel = RecognizerLogLevel::errors;
    configuration.backgroundDownloadSession = false;
    return configuration;
}

QCoro::Task<bool> WhisperModelManager::checkInstallation(std::optional<QString> modelFolder,
                                                         std::optional<QString> tokenizerFolder)
{
    // Either path missing gives false without using the pool.
    if (!modelFolder || !tokenizerFolder)
        co_return false;
    // Copies both paths into the lambda that runs on the pool.
    auto check = [model = *modelFolder, tokenizer = *tokenizerFolder] { return isCompleteInstallation(model, tokenizer); };
    co_return co_await runOnPool(std::move(check));
}

WhisperModelManager::WhisperModelManager(std::shared_ptr<SpeechRecognizer> recognizer, QUrl baseAddress,
                                         QList<ModelFile> files)
    : m_recognizer(std::move(recognizer))
    , m_baseAddress(std::move(baseAddress))
    , m_files(std::move(files))
{
}

QCoro::Task<WhisperModelInstallation> WhisperModelManager::install(QString to, std::function<void(double)> progress,
                                                                   std::function<void()> preparing,
                                                                   CancellationToken token)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(to))
        throw ModelInstallationError::fileSystem(to, QStringLiteral("the folder could not be created"));

    ModelDownloadRequest request;
    request.variant = modelVariant;
    request.downloadBase = to;
    request.endpoint = m_baseAddress;
    request.files = m_files;
    // A null progress callback is skipped; otherwise each fraction is clamped to [0, 1] before it
    // is passed on.
    auto report = [progress = std::move(progress)](double fraction) {
        if (progress)
            progress(std::clamp(fraction, 0.0, 1.0));
    };
    const QString modelFolder = co_await m_recognizer->downloadModel(request, report, token);

    if (preparing)
        preparing();

    // The tokenizer folder sits directly under `to`, beside whatever folder the download returned.
    const QString tokenizerFolder = QDir(to).filePath(tokenizerFolderName);
    if (!QDir().mkpath(tokenizerFolder))
        throw ModelInstallationError::fileSystem(tokenizerFolder, QStringLiteral("the folder could not be created"));

    // Loading once prepares the model and brings the tokenizer in; the transcriber loads its own.
    (void)co_await m_recognizer->makePipeline(pipelineConfiguration(modelFolder, tokenizerFolder));

    // Checks against m_files, so a manager built with a custom list is tested against that list.
    if (!isCompleteInstallation(modelFolder, tokenizerFolder, m_files))
        throw LocalWhisperTranscriptionError(LocalWhisperTranscriptionError::incompleteInstallation);
    co_return WhisperModelInstallation{modelFolder, tokenizerFolder};
}

} // namespace corvel
