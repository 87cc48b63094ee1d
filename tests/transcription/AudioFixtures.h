#pragma once

#include <QString>
#include <QStringList>

namespace corvel::test {

// Runs a command-line tool (ffmpeg, sox, espeak-ng) and returns whether it succeeded;
// its output is shown on failure.
bool runTool(const QString &program, const QStringList &arguments);

// The header fields and samples of a PCM WAV file.
struct WavContents
{
    bool valid = false;
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    QByteArray data;

    double durationSeconds() const
    {
        return sampleRate && channels && bitsPerSample ? double(data.size()) / (sampleRate * channels * bitsPerSample / 8) : 0;
    }
    QVector<qint16> samples() const;
};

WavContents readWav(const QString &path);

// Duration of a WAV file whatever its sample format, from its header.
double wavDuration(const QString &path);

} // namespace corvel::test
