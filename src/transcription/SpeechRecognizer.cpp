/*
 * Picks the build's recognizer: whisper.cpp when CORVEL_HAVE_WHISPER is defined at compile time,
 * otherwise one that refuses every model and audio operation.
 */
#include "transcription/SpeechRecognizer.h"

#include "transcription/UnavailableSpeechRecognizer.h"
#ifdef CORVEL_HAVE_WHISPER
#include "transcription/WhisperCppRecognizer.h"
#endif

namespace corvel {

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::createDefault()
{
#ifdef CORVEL_HAVE_WHISPER
    return std::make_shared<WhisperCppRecognizer>();
#else
    return std::make_shared<UnavailableSpeechRecognizer>();
#endif
}

} // namespace corvel
