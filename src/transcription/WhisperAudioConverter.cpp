/*
 * Rewrites an audio file as 16-bit mono PCM WAV at AudioFileReader's sample rate, one block at a
 * time. writeWhisperWAV feeds blocks from an AudioFileReader into a WavFileWriter. The writer puts
 * a placeholder header first and appends clamped little-endian samples. On finish it seeks back
 * and fills in the sizes. Cancellation is checked before and after opening, after every read and
 * between blocks.
 */
#include "transcription/WhisperAudioConverter.h"

#include "transcription/AudioFileError.h"
#include "transcription/AudioFileReader.h"
#include "transcription/AudioNormalizationError.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace corvel {

namespace {

constexpr int kHeaderBytes = 44;
// The RIFF size field stores data bytes plus 36, so data may reach 2^32 − 1 − 36 bytes before that
// field would overflow.
constexpr quint32 kMaxDataBytes = std::numeric_limits<quint32>::max() - (kHeaderBytes - 8);

// A PCM WAV file written block by block; the sizes in the header are filled in on finish.
class WavFileWriter
{
public:
    explicit WavFileWriter(const QString &path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw AudioFileError(AudioFileError::Open, path, m_file.errorString());
        // A zero-size header reserves the first 44 bytes; finish rewrites it once the data length
        // is known.
        writeHeader(0);
    }

    void write(const float *samples, int count)
    {
        // Summed in 64 bits, because the data length plus two bytes per new sample could wrap a
        // 32-bit count.
        if (quint64(m_dataBytes) + quint64(count) * 2 > kMaxDataBytes)
            throw AudioFileError(AudioFileError::Write, m_file.fileName(), QStringLiteral("the recording is too long for a WAV file"));
        m_pcm.resize(qsizetype(count) * 2);
        auto *out = reinterpret_cast<uchar *>(m_pcm.data());
        for (int i = 0; i < count; ++i) {
            const float scaled = std::nearbyint(samples[i] * 32768.0f);
            // A sample of 1.0 scales to 32768 and is clamped to 32767. A sample of −1.0 gives
            // −32768, and NaN becomes 0.
            const float clamped = std::fmin(32767.0f, std::fmax(-32768.0f, std::isnan(scaled) ? 0.0f : scaled));
            qToLittleEndian<qint16>(qint16(clamped), out + 2 * i);
        }
        writeBytes(m_pcm);
        m_dataBytes += quint32(m_pcm.size());
    }

    void finish()
    {
        // Seeking to 0 overwrites only the placeholder header; the samples after it stay in place.
        if (!m_file.seek(0))
            throw AudioFileError(AudioFileError::Write, m_file.fileName(), m_file.errorString());
        writeHeader(m_dataBytes);
        if (!m_file.flush())
            throw AudioFileError(AudioFileError::Write, m_file.fileName(), m_file.errorString());
        m_file.close();
    }

private:
    void writeHeader(quint32 dataBytes)
    {
        constexpr quint16 channels = 1;
        constexpr quint32 rate = AudioFileReader::kSampleRate;
        constexpr quint16 bits = 16;
        QByteArray header(kHeaderBytes, '\0');
        auto *h = reinterpret_cast<uchar *>(header.data());
        memcpy(h, "RIFF", 4);
        qToLittleEndian<quint32>(dataBytes + kHeaderBytes - 8, h + 4);
        memcpy(h + 8, "WAVEfmt ", 8);
        qToLittleEndian<quint32>(16, h + 16);
        qToLittleEndian<quint16>(1, h + 20); // linear PCM
        qToLittleEndian<quint16>(channels, h + 22);
        qToLittleEndian<quint32>(rate, h + 24);
        qToLittleEndian<quint32>(rate * channels * bits / 8, h + 28);
        qToLittleEndian<quint16>(channels * bits / 8, h + 32);
        qToLittleEndian<quint16>(bits, h + 34);
        memcpy(h + 36, "data", 4);
        qToLittleEndian<quint32>(dataBytes, h + 40);
        writeBytes(header);
    }

    void writeBytes(const QByteArray &bytes)
    {
        if (m_file.write(bytes) != bytes.size())
            throw AudioFileError(AudioFileError::Write, m_file.fileName(), m_file.errorString());
    }

    QFile m_file;
    QByteArray m_pcm;
    quint32 m_dataBytes = 0;
};

std::unique_ptr<float[]> allocateBlock()
{
    // Nothrow new returns null instead of throwing, so a failed allocation becomes
    // AudioNormalizationError.
    std::unique_ptr<float[]> block(new (std::nothrow) float[WhisperAudioConverter::kBlockFrames]);
    if (!block)
        throw AudioNormalizationError(AudioNormalizationError::BlockAllocationFailed);
    return block;
}

} // namespace

void WhisperAudioConverter::writeWhisperWAV(const QString &from, const QString &to, const CancellationToken &token)
{
    token.throwIfCancelled();
    AudioFileReader source(from);
    WavFileWriter destination(to);
    token.throwIfCancelled();

    for (;;) {
        const auto block = allocateBlock();
        const int frames = source.read(block.get(), kBlockFrames);
        token.throwIfCancelled();
        // The read error is checked before the frames are written, so a failed read's samples are
        // never appended.
        if (source.readError())
            std::rethrow_exception(source.readError());
        if (frames > 0)
            destination.write(block.get(), frames);
        // The loop stops only when the reader reports its end; a read of zero frames before that
        // just loops again.
        if (source.atEnd())
            break;
        token.throwIfCancelled();
    }
    // Reached only without error or cancellation. An earlier throw leaves the header sizes at
    // zero.
    destination.finish();
}

} // namespace corvel
