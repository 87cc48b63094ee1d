#pragma once

#include <QString>

#include <exception>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace corvel {

// Decodes any audio file FFmpeg can read into 16 kHz mono 32-bit float samples, a block
// at a time, so memory stays bounded whatever the recording's length. All channels are
// mixed into one. Not thread-safe; one reader per file and thread.
class AudioFileReader
{
public:
    static constexpr int kSampleRate = 16000;

    // Throws AudioFileError when the file cannot be opened or holds no decodable audio,
    // AudioNormalizationError(1) when no resampler can be set up for it.
    explicit AudioFileReader(const QString &path);
    ~AudioFileReader();

    AudioFileReader(const AudioFileReader &) = delete;
    AudioFileReader &operator=(const AudioFileReader &) = delete;

    // Length of the audio in seconds as the container states it; NaN when it does not.
    double durationSeconds() const noexcept { return m_duration; }

    // Positions the reader at `seconds` from the start (a no-op at 0 on a fresh reader).
    void seek(double seconds);

    // Fills `out` with up to `capacity` samples and returns how many it wrote; fewer than
    // `capacity` only at the end of the audio (or after a read failure, see readError()).
    // Throws AudioNormalizationError when a block cannot be allocated or the resampler fails.
    int read(float *out, int capacity);

    // True once the source is exhausted and every converted sample has been read.
    bool atEnd() const;

    // The decoding failure that ended the source early, if any. It is kept rather than thrown
    // so the caller decides when to report it (after the block it was filling).
    std::exception_ptr readError() const { return m_readError; }

    // The samples from `start` to `end` seconds; empty when that window holds nothing.
    static std::vector<float> readWindow(const QString &path, double start, double end);

private:
    bool pullSourceBlock();
    void noteDecodedEnd(const AVFrame *frame);
    void feedResampler(const AVFrame *frame, int skipFrames);
    void configureResampler(const AVFrame *frame);
    void drainResampler();
    void appendConverted(const float *samples, int count);
    // The resampler's output buffer, grown to hold `samples`; a failed growth is error 2.
    uint8_t *scratchFor(int samples);

    QString m_path;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_resampler = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    std::vector<float> m_scratch;
    int m_streamIndex = -1;
    double m_duration = 0;
    // Whether m_duration is the container's own statement rather than a guess from the bit rate.
    bool m_durationStated = false;
    // End of the last decoded frame, in seconds from the stream's start; negative before any.
    double m_decodedEnd = -1;

    // Resampler input as configured, to notice streams that change format mid-way.
    int m_inRate = 0;
    int m_inFormat = -1;
    int m_inChannels = 0;

    bool m_reachedEnd = false;
    bool m_decoderDrained = false;
    bool m_resamplerDrained = false;
    bool m_decodedAnything = false;
    int m_skippedInvalid = 0;
    int m_lastInvalidError = 0;
    std::exception_ptr m_readError;

    // After a seek: source time (seconds) before which decoded samples are dropped.
    double m_discardBefore = -1;
};

} // namespace corvel
