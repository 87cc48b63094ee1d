// Converts a 10-minute stereo 44.1 kHz m4a, generated at run time, to the recognizer's
// 16 kHz mono 16-bit WAV: once with our converter and once with the ffmpeg command-line
// tool (its default resampler, and soxr at the precision we use), best of three runs each.
// Prints seconds of audio converted per second of wall time and the ratios.

#include "transcription/WhisperAudioConverter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kAudioSeconds = 600;
constexpr int kRuns = 3;

bool run(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

double bestSeconds(const std::function<bool()> &convert)
{
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!convert())
            return -1;
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("long.m4a"));
    const QString ours = dir.filePath(QStringLiteral("ours.wav"));
    const QString theirs = dir.filePath(QStringLiteral("ffmpeg.wav"));

    std::printf("generating %d s of stereo 44.1 kHz AAC...\n", kAudioSeconds);
    // Two voices of gliding tones over noise: something for the resampler to work on.
    if (!run({"-v", "error", "-y", "-f", "lavfi", "-i",
              QStringLiteral("aevalsrc=0.3*sin(2*PI*(300+200*sin(t/3))*t)+0.05*(random(0)-0.5)|"
                             "0.3*sin(2*PI*(500+150*cos(t/5))*t)+0.05*(random(1)-0.5):s=44100:d=%1")
                  .arg(kAudioSeconds),
              "-c:a", "aac", "-b:a", "128k", source})) {
        std::fprintf(stderr, "could not generate the test audio\n");
        return 1;
    }

    const double oursSeconds = bestSeconds([&] {
        corvel::WhisperAudioConverter::writeWhisperWAV(source, ours);
        return true;
    });
    const double ffmpegSeconds = bestSeconds([&] {
        return run({"-v", "error", "-y", "-threads", "1", "-i", source, "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", theirs});
    });
    const double soxrSeconds = bestSeconds([&] {
        return run({"-v", "error", "-y", "-threads", "1", "-i", source, "-af", "aresample=resampler=soxr:precision=28",
                    "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", theirs});
    });
    if (ffmpegSeconds < 0 || soxrSeconds < 0) {
        std::fprintf(stderr, "the ffmpeg command-line tool failed\n");
        return 1;
    }

    auto report = [](const char *name, double seconds) {
        std::printf("%-34s %7.3f s  %8.1f s of audio per second\n", name, seconds, kAudioSeconds / seconds);
    };
    report("ours (soxr, precision 28)", oursSeconds);
    report("ffmpeg CLI, default resampler", ffmpegSeconds);
    report("ffmpeg CLI, soxr precision 28", soxrSeconds);
    std::printf("speed ratio ours / ffmpeg default: %.2f\n", ffmpegSeconds / oursSeconds);
    std::printf("speed ratio ours / ffmpeg soxr:    %.2f\n", soxrSeconds / oursSeconds);
    return 0;
}
