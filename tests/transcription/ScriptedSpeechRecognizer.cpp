/*
 * Implements the scripted recognizer: each call first appends its arguments to a public record
 * list, then answers from the public script fields or throws the scripted error. Transcriptions
 * can be parked in a FIFO of suspensions and let go one at a time by finishOneTranscription, so a
 * test can hold a call open to inspect state or cancel it.
 */
#include "ScriptedSpeechRecognizer.h"

#include "support/Error.h"
#include "transcription/WhisperModelDownloader.h"
#include "transcription/WhisperModelManager.h"

#include <QDir>
#include <QFile>

namespace corvel::test {

QList<ScriptedSpeechRecognizer::WindowRequest> ScriptedSpeechRecognizer::windowRequests() const
{
    // Window loads come from pool threads, so the list is read under the same mutex and returned
    // as a copy.
    const std::lock_guard lock(m_windowMutex);
    return m_windowRequests;
}

bool ScriptedSpeechRecognizer::finishOneTranscription()
{
    if (m_held.empty())
        return false;
    // Oldest first; it leaves the queue before resuming, so the queue is already up to date when
    // that transcription continues.
    auto next = m_held.front();
    m_held.pop_front();
    next->resume();
    return true;
}

QCoro::Task<std::shared_ptr<SpeechPipeline>> ScriptedSpeechRecognizer::makePipeline(PipelineConfiguration configuration)
{
    // Recorded before any failure, so a scripted failed load still shows in
    // pipelineConfigurations.
    pipelineConfigurations.append(configuration);
    // std::exchange clears the scripted error, so only one construction fails.
    if (auto error = std::exchange(nextPipelineError, nullptr))
        std::rethrow_exception(error);
    if (bringsTokenizer && !WhisperModelManager::containsTokenizer(configuration.tokenizerFolder)) {
        QFile tokenizer(QDir(configuration.tokenizerFolder).filePath(WhisperModelManager::tokenizerFileName));
        if (!tokenizer.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("cannot write the tokenizer"));
        tokenizer.write("{}");
    }
    auto pipeline = std::make_shared<Pipeline>();
    // Serials start at 1 and count successful constructions, so a test can tell a reused pipeline
    // from a new one.
    pipeline->serial = ++m_pipelines;
    pipeline->configuration = configuration;
    co_return pipeline;
}

QCoro::Task<QList<RecognitionResult>> ScriptedSpeechRecognizer::transcribe(std::shared_ptr<SpeechPipeline> pipeline,
                                                                           QString audioPath, AudioInputOptions audio,
                                                                           DecodingOptions options,
                                                                           CancellationToken token)
{
    const auto *scripted = dynamic_cast<Pipeline *>(pipeline.get());
    // A pipeline not made here is recorded with serial 0.
    transcribeCalls.append({scripted ? scripted->serial : 0, audioPath, audio, options});
    // Runs before any hold, so a test sees the audio path while the call is still parked.
    if (onTranscribe)
        onTranscribe(audioPath);
    ++transcriptionsInProgress;
    mostTranscriptionsAtOnce = std::max(mostTranscriptionsAtOnce, transcriptionsInProgress);
    if (holdTranscriptions) {
        auto held = std::make_shared<Suspension>(this);
        m_held.push_back(held);
        co_await held->wait();
    }
    // Decremented before the cancellation and error checks, so a cancelled or failing call still
    // leaves the count balanced.
    --transcriptionsInProgress;
    // Cancellation is only noticed here, after any hold: a held call cancelled by a test throws
    // once it is let go.
    token.throwIfCancelled();
    if (transcriptionError)
        std::rethrow_exception(transcriptionError);
    // A copy: QCoro moves from an lvalue handed to co_return.
    co_return QList<RecognitionResult>(results);
}

std::vector<float> ScriptedSpeechRecognizer::loadAudioWindow(const QString &audioPath, AudioChannelMode, double start,
                                                             double end)
{
    {
        const std::lock_guard lock(m_windowMutex);
        m_windowRequests.append({audioPath, start, end});
    }
    return window(start, end);
}

QCoro::Task<LanguageDetection> ScriptedSpeechRecognizer::detectLanguage(std::shared_ptr<SpeechPipeline>,
                                                                        std::vector<float> samples)
{
    detectionSampleCounts.append(int(samples.size()));
    // An unscripted detection fails instead of inventing an answer.
    if (detections.empty())
        throw Error(QStringLiteral("no detection scripted"));
    LanguageDetection next = detections.front();
    detections.pop_front();
    co_return next;
}

QCoro::Task<QString> ScriptedSpeechRecognizer::downloadModel(ModelDownloadRequest request,
                                                             std::function<void(double)> progress,
                                                             CancellationToken token)
{
    downloadRequests.append(request);
    // The scripted fractions are reported first, even when a download error follows.
    for (const double fraction : progressBeforeDownload)
        progress(fraction);
    if (downloadError)
        std::rethrow_exception(downloadError);
    co_return co_await WhisperModelDownloader::download(std::move(request), std::move(progress), std::move(token));
}

} // namespace corvel::test
