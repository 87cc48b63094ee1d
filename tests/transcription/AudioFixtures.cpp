/*
 * Helpers for audio fixtures: running external command-line tools, and reading back the header and
 * samples of the WAV files they write.
 */
#include "AudioFixtures.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <QDebug>

namespace corvel::test {

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Merged channels put error output into readAll(), so the warning shows everything the tool
    // printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A 120 s timeout, a crash or a non-zero exit code all count as failure.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(u' ') << "failed:\n" << process.readAll();
        return false;
    }
    return true;
}

WavContents readWav(const QString &path)
{
    WavContents wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray bytes = file.readAll();
    // Unopenable files and files without the RIFF/WAVE header give a default WavContents with
    // valid false.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return wav;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    qsizetype at = 12;
    bool haveFormat = false;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(b + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16) {
            wav.format = qFromLittleEndian<quint16>(b + body);
            wav.channels = qFromLittleEndian<quint16>(b + body + 2);
            wav.sampleRate = int(qFromLittleEndian<quint32>(b + body + 4));
            wav.bitsPerSample = qFromLittleEndian<quint16>(b + body + 14);
            haveFormat = true;
        } else if (id == "data") {
            wav.data = bytes.mid(body, size);
            // valid needs a fmt chunk before data and a data chunk that fits in the file; the
            // copied data is cut at the file end either way.
            wav.valid = haveFormat && body + qsizetype(size) <= bytes.size();
            return wav;
        }
        // Odd-sized chunks carry one pad byte: a 3-byte chunk at offset 12 moves the next read to
        // 12 + 8 + 3 + 1 = 24.
        at = body + size + (size & 1);
    }
    return wav;
}

QVector<qint16> WavContents::samples() const
{
    // An odd trailing byte is dropped: 5 data bytes give 2 samples.
    QVector<qint16> out(data.size() / 2);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(reinterpret_cast<const uchar *>(data.constData()) + 2 * i);
    return out;
}

double wavDuration(const QString &path)
{
    return readWav(path).durationSeconds();
}

} // namespace corvel::test
