/*
 * Stands in for the recognizer when the build has no whisper.cpp. Loading, decoding, audio
 * windows, language detection and downloads all throw one Error with the same message. productName
 * and maximumTokenContext still return values.
 */
#include "transcription/UnavailableSpeechRecognizer.h"

#include "support/Error.h"

namespace corvel {

namespace {
// [[noreturn]] lets loadAudioWindow end without a return statement.
[[noreturn]] void unavailable()
{
    throw Error(UnavailableSpeechRecognizer::message());
}
} // namespace

QString UnavailableSpeechRecognizer::message()
{
    return QStringLiteral("Local transcription is not available in this build of Olvane.");
}

QString UnavailableSpeechRecognizer::productName() const
{
    // The same product name the whisper.cpp recognizer reports.
    return QStringLiteral("whisper.cpp");
}

QCoro::Task<std::shared_ptr<SpeechPipeline>> UnavailableSpeechRecognizer::makePipeline(PipelineConfiguration)
{
    unavailable();
    // Never reached. It makes the body a coroutine, so the thrown error is stored in the task and
    // raised where the task is awaited.
    co_return std::shared_ptr<SpeechPipeline>();
}

QCoro::Task<QList<RecognitionResult>> UnavailableSpeechRecognizer::transcribe(std::shared_ptr<SpeechPipeline>, QString,
                                                                              AudioInputOptions, DecodingOptions,
                                                                              CancellationToken)
{
    unavailable();
    co_return {};
}

std::vector<float> UnavailableSpeechRecognizer::loadAudioWindow(const QString &, AudioChannelMode, double, double)
{
    unavailable();
}

QCoro::Task<LanguageDetection> UnavailableSpeechRecognizer::detectLanguage(std::shared_ptr<SpeechPipeline>,
                                                                           std::vector<float>)
{
    unavailable();
    co_return {};
}

int UnavailableSpeechRecognizer::maximumTokenContext() const
{
    // Matches the 224-token window limit of the whisper.cpp recognizer, so options built from it
    // come out the same in either build.
    return 224;
}

QCoro::Task<QString> UnavailableSpeechRecognizer::downloadModel(ModelDownloadRequest, std::function<void(double)>,
                                                                CancellationToken)
{
    // Fetching half a gigabyte that this build cannot use would only waste the user's time.
    unavailable();
    co_return {};
}

} // namespace corvel
