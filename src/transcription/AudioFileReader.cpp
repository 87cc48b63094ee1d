/*
 * Turns an audio file into 16 kHz mono float samples on demand. The constructor opens the file,
 * picks the best audio stream, opens its decoder and records the length the container states.
 * pullSourceBlock decodes one frame at a time, passes it through a resampler that averages all
 * channels into one, and queues the result in a FIFO, from which read serves the caller's blocks.
 * Decoding failures end the source and are kept in m_readError rather than thrown. seek flushes
 * everything buffered and trims early frames by their time stamps.
 */
#include "transcription/AudioFileReader.h"

#include "transcription/AudioFileError.h"
#include "transcription/AudioNormalizationError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace corvel {

namespace {
// Starting size of the FIFO in samples; av_audio_fifo_write grows it when a write needs more room.
constexpr int kFifoStartCapacity = 8192;
// How far the decoded audio may fall short of the length the container states before the
// file counts as cut short: room for codec framing and padding, far less than a lost tail.
constexpr double kShortfallTolerance = 0.25;

// Every allocation failure in this file ends up here, as error code 2.
[[noreturn]] void throwAllocationFailure()
{
    throw AudioNormalizationError(AudioNormalizationError::BlockAllocationFailed);
}

// soxr at its highest precision when FFmpeg has it, else FFmpeg's own resampler with a
// long filter: transcription accuracy is worth far more than the little time this costs.
bool initResampler(SwrContext *resampler)
{
    // If any step of the soxr attempt fails, including on a build of FFmpeg without soxr, the code
    // falls through to the built-in engine.
    if (av_opt_set_int(resampler, "resampler", SWR_ENGINE_SOXR, 0) >= 0
        && av_opt_set_double(resampler, "precision", 28, 0) >= 0 && swr_init(resampler) >= 0)
        return true;
    // The results of these option calls are not checked: only whether swr_init succeeds with them
    // decides the outcome.
    av_opt_set_int(resampler, "resampler", SWR_ENGINE_SWR, 0);
    av_opt_set_int(resampler, "filter_size", 64, 0);
    av_opt_set_int(resampler, "phase_shift", 12, 0);
    return swr_init(resampler) >= 0;
}
} // namespace

AudioFileReader::AudioFileReader(const QString &path)
    : m_path(path)
{
    // Frees whatever the constructor had built before it threw, since the destructor does not run
    // for an object whose constructor failed.
    auto fail = [this] {
        avformat_close_input(&m_format);
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        if (m_fifo)
            av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
        swr_free(&m_resampler);
    };
    try {
        const QByteArray localPath = path.toUtf8();
        int rc = avformat_open_input(&m_format, localPath.constData(), nullptr, nullptr);
        if (rc < 0)
            throw AudioFileError(AudioFileError::Open, path, rc);
        rc = avformat_find_stream_info(m_format, nullptr);
        if (rc < 0)
            throw AudioFileError(AudioFileError::Open, path, rc);

        const AVCodec *decoder = nullptr;
        // Returns the stream index or a negative AVERROR, and fills decoder with the decoder for
        // that stream.
        m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        // A stream found without a decoder is reported with AVERROR_DECODER_NOT_FOUND, so the
        // error still carries an FFmpeg code.
        if (m_streamIndex < 0 || !decoder)
            throw AudioFileError(AudioFileError::Open, path, m_streamIndex < 0 ? m_streamIndex : AVERROR_DECODER_NOT_FOUND);
        // Other streams are marked for discarding; any of their packets that still arrive are
        // dropped in pullSourceBlock.
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            if (int(i) != m_streamIndex)
                m_format->streams[i]->discard = AVDISCARD_ALL;
        }
        const AVStream *stream = m_format->streams[m_streamIndex];

        m_codec = avcodec_alloc_context3(decoder);
        if (!m_codec)
            throwAllocationFailure();
        rc = avcodec_parameters_to_context(m_codec, stream->codecpar);
        if (rc >= 0)
            rc = avcodec_open2(m_codec, decoder, nullptr);
        if (rc < 0)
            throw AudioFileError(AudioFileError::Open, path, rc);

        // The stream's own duration, in its time base, is preferred; the container's is in
        // AV_TIME_BASE units. For example, a stream duration of 480000 with a time base of 1/16000
        // gives 30 s.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            m_duration = double(stream->duration) * av_q2d(stream->time_base);
        else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            m_duration = double(m_format->duration) / AV_TIME_BASE;
        else
            m_duration = std::numeric_limits<double>::quiet_NaN();
        // A length FFmpeg estimated from the bit rate is still reported by durationSeconds, but it
        // is not used to judge whether a file was cut short.
        m_durationStated = std::isfinite(m_duration) && m_format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;

        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        // One channel of packed floats, the same layout the resampler produces.
        m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLT, 1, kFifoStartCapacity);
        if (!m_frame || !m_packet || !m_fifo)
            throwAllocationFailure();

        // Set the resampler up now when the stream states its format, so a format that cannot
        // be converted fails before anything is written; otherwise the first frame decides.
        if (m_codec->sample_rate > 0 && m_codec->sample_fmt != AV_SAMPLE_FMT_NONE && m_codec->ch_layout.nb_channels > 0) {
            // The probe carries only the fields configureResampler reads, and borrows the codec's
            // channel layout without owning it.
            AVFrame probe{};
            probe.sample_rate = m_codec->sample_rate;
            probe.format = m_codec->sample_fmt;
            probe.ch_layout = m_codec->ch_layout;
            configureResampler(&probe);
        }
    } catch (...) {
        // Cleans up, then rethrows the original exception unchanged.
        fail();
        throw;
    }
}

AudioFileReader::~AudioFileReader()
{
    avformat_close_input(&m_format);
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    swr_free(&m_resampler);
}

// Called on the first frame and whenever the input format changes. Samples still buffered in the
// old resampler are drained into the FIFO first, so no audio from before the change is lost.
void AudioFileReader::configureResampler(const AVFrame *frame)
{
    if (m_resampler)
        drainResampler();
    swr_free(&m_resampler);

    AVChannelLayout inLayout{};
    // A layout known only by its channel count is given FFmpeg's default layout for that count.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0)
        throwAllocationFailure();
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const int rc = swr_alloc_set_opts2(&m_resampler, &mono, AV_SAMPLE_FMT_FLT, kSampleRate, &inLayout,
                                       AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    // Every channel counts equally in the one output channel: the mean never clips, where
    // FFmpeg's default down-mix would overshoot for channels that agree.
    const int channels = std::max(1, frame->ch_layout.nb_channels);
    // With two channels each gets 0.5, and with six each gets 1/6. The max guards against dividing
    // by zero when the frame reports no channels.
    const std::vector<double> mix(size_t(channels), 1.0 / channels);
    // The matrix has to be set before initialization, which initResampler performs. Any failure
    // here leaves no resampler and reports code 1.
    if (rc < 0 || !m_resampler || swr_set_matrix(m_resampler, mix.data(), channels) < 0 || !initResampler(m_resampler)) {
        swr_free(&m_resampler);
        throw AudioNormalizationError(AudioNormalizationError::ConverterUnavailable);
    }
    // Remembered so that feedResampler can tell when a later frame's format differs.
    m_inRate = frame->sample_rate;
    m_inFormat = frame->format;
    m_inChannels = frame->ch_layout.nb_channels;
    m_resamplerDrained = false;
}

// A short write means the FIFO could not grow, and it is reported as an allocation failure.
void AudioFileReader::appendConverted(const float *samples, int count)
{
    if (count <= 0)
        return;
    void *planes[1] = {const_cast<float *>(samples)};
    if (av_audio_fifo_write(m_fifo, planes, count) < count)
        throwAllocationFailure();
}

// The first skipFrames samples of each channel are left out. For planar formats, each plane's
// pointer advances by skipFrames samples; for interleaved formats, the single plane advances by
// skipFrames times the channel count. For example, skipping 10 frames of interleaved 16-bit stereo
// starts 40 bytes in.
void AudioFileReader::feedResampler(const AVFrame *frame, int skipFrames)
{
    if (!m_resampler || frame->sample_rate != m_inRate || frame->format != m_inFormat
        || frame->ch_layout.nb_channels != m_inChannels)
        configureResampler(frame);

    const int count = frame->nb_samples - skipFrames;
    const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(frame->format));
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    const int channels = frame->ch_layout.nb_channels;
    std::vector<const uint8_t *> input(planar ? channels : 1);
    for (size_t c = 0; c < input.size(); ++c)
        input[c] = frame->extended_data[c] + size_t(skipFrames) * bytesPerSample * (planar ? 1 : channels);

    // An upper bound on the output for count input samples plus whatever the resampler still
    // holds.
    const int capacity = swr_get_out_samples(m_resampler, count);
    if (capacity < 0)
        throw AudioNormalizationError(AudioNormalizationError::ConverterFailed);
    uint8_t *output = scratchFor(capacity);
    const int converted = swr_convert(m_resampler, &output, capacity, input.data(), count);
    if (converted < 0)
        throw AudioNormalizationError(AudioNormalizationError::ConverterFailed);
    // The FIFO copies the converted samples, so the scratch buffer can be reused for the next
    // frame.
    appendConverted(m_scratch.data(), converted);
}

// The buffer only grows, so its size settles at the largest block seen.
uint8_t *AudioFileReader::scratchFor(int samples)
{
    try {
        if (m_scratch.size() < size_t(samples))
            m_scratch.resize(size_t(samples));
    } catch (const std::bad_alloc &) {
        throwAllocationFailure();
    }
    return reinterpret_cast<uint8_t *>(m_scratch.data());
}

void AudioFileReader::drainResampler()
{
    if (!m_resampler || m_resamplerDrained)
        return;
    // Marked before the loop, so a drain that throws is not retried.
    m_resamplerDrained = true;
    // Flushes by calling swr_convert without input until it returns nothing more, offering at
    // least 256 samples of room each round.
    for (;;) {
        const int capacity = std::max(swr_get_out_samples(m_resampler, 0), 256);
        uint8_t *output = scratchFor(capacity);
        const int converted = swr_convert(m_resampler, &output, capacity, nullptr, 0);
        if (converted < 0)
            throw AudioNormalizationError(AudioNormalizationError::ConverterFailed);
        if (converted == 0)
            return;
        appendConverted(m_scratch.data(), converted);
    }
}

// Keeps the latest end time of any decoded frame. For example, a frame at pts 441000 with time
// base 1/44100 and a start time of 0, holding 1024 samples at 44.1 kHz, ends at 10.0 + 0.023 =
// 10.023 s.
void AudioFileReader::noteDecodedEnd(const AVFrame *frame)
{
    const AVStream *stream = m_format->streams[m_streamIndex];
    const int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || frame->sample_rate <= 0) {
        // Nothing to place the frame by: the length can no longer be judged.
        m_durationStated = false;
        return;
    }
    const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const double end = double(pts - origin) * av_q2d(stream->time_base) + double(frame->nb_samples) / frame->sample_rate;
    m_decodedEnd = std::max(m_decodedEnd, end);
}

// Feeds one decoded frame to the resampler and returns true, or ends the source and returns false.
// It follows FFmpeg's receive-then-send order: a frame is asked for first, and another packet is
// read and sent only when the decoder answers EAGAIN.
bool AudioFileReader::pullSourceBlock()
{
    auto finish = [this] {
        // The checks run in order, so a decoding error that was already kept wins over both
        // derived failures. With a stated length of 60 s and the 0.25 s tolerance, a file decoding
        // to 59.8 s passes, and one ending at 59.7 s is reported as cut short. The resampler is
        // drained last, so the tail of the audio still reaches the FIFO.
        m_reachedEnd = true;
        // A file in which every packet was damaged is undecodable, not silent.
        if (!m_readError && !m_decodedAnything && m_skippedInvalid > 0)
            m_readError = std::make_exception_ptr(AudioFileError(AudioFileError::Read, m_path, m_lastInvalidError));
        // A file that ends well before the length its container states was cut short (an
        // interrupted copy, say): its end is a failure, not the end of the recording.
        if (!m_readError && m_durationStated && m_decodedEnd >= 0 && m_decodedEnd < m_duration - kShortfallTolerance)
            m_readError = std::make_exception_ptr(AudioFileError(
                AudioFileError::Read, m_path,
                QStringLiteral("the file ends at %1 s of the %2 s it states").arg(m_decodedEnd, 0, 'f', 1).arg(m_duration, 0, 'f', 1)));
        drainResampler();
        return false;
    };
    // Keeps the FFmpeg error and ends the source, returning false.
    auto keepError = [this, &finish](int rc) {
        m_readError = std::make_exception_ptr(AudioFileError(AudioFileError::Read, m_path, rc));
        return finish();
    };

    // Once the source has ended, further calls do nothing until a seek clears m_reachedEnd.
    if (m_reachedEnd)
        return false;
    for (;;) {
        int rc = avcodec_receive_frame(m_codec, m_frame);
        if (rc == 0) {
            m_decodedAnything = true;
            noteDecodedEnd(m_frame);
            int skip = 0;
            // lead counts the input samples of this frame that fall before the seek target. At 48
            // kHz, with a target of 12.0 s and a frame starting at 11.9 s, lead is 4800: a frame
            // of 1024 samples is dropped whole, and the frame that straddles the target loses its
            // first samples. A negative lead, for a frame after the target, skips nothing.
            // Trimming stops at the first frame that is kept.
            if (m_discardBefore >= 0) {
                const AVStream *stream = m_format->streams[m_streamIndex];
                const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
                const int64_t pts = m_frame->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) {
                    m_discardBefore = -1; // nothing to place the frame by; take it as it comes
                } else {
                    const double frameStart = double(pts - origin) * av_q2d(stream->time_base);
                    const double lead = (m_discardBefore - frameStart) * m_frame->sample_rate;
                    if (lead >= m_frame->nb_samples) {
                        // Released before the decoder is asked for the next frame, as on both
                        // paths below.
                        av_frame_unref(m_frame);
                        continue;
                    }
                    skip = std::max(0, int(std::llround(lead)));
                    m_discardBefore = -1;
                }
            }
            try {
                feedResampler(m_frame, skip);
            } catch (...) {
                av_frame_unref(m_frame);
                throw;
            }
            av_frame_unref(m_frame);
            return true;
        }
        if (rc == AVERROR_EOF)
            return finish();
        // Damaged data reported on receive is counted and skipped, like a damaged packet.
        if (rc == AVERROR_INVALIDDATA) {
            ++m_skippedInvalid;
            m_lastInvalidError = rc;
            continue;
        }
        // Any answer other than EAGAIN ends the source with a kept error.
        if (rc != AVERROR(EAGAIN))
            return keepError(rc);

        rc = av_read_frame(m_format, m_packet);
        if (rc == AVERROR_EOF) {
            // At the end of the file, an empty packet puts the decoder into draining. The loop
            // then receives the remaining frames until the decoder reports AVERROR_EOF.
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (rc < 0)
            return keepError(rc);
        if (m_packet->stream_index != m_streamIndex) {
            av_packet_unref(m_packet);
            continue;
        }
        rc = avcodec_send_packet(m_codec, m_packet);
        // The packet is released whatever the decoder answered.
        av_packet_unref(m_packet);
        // A damaged packet is skipped, as players do; the rest of the recording still counts.
        if (rc == AVERROR_INVALIDDATA) {
            ++m_skippedInvalid;
            m_lastInvalidError = rc;
            continue;
        }
        // EAGAIN and EOF from sending are not failures; the loop goes back to receiving.
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            return keepError(rc);
    }
}

// Zero, negative and NaN positions are ignored. The target is the position in microseconds,
// rescaled to the stream's time base and offset by its start time: 12.5 s with a time base of
// 1/48000 and a start of 0 gives 600000. Seeking backward lands at or before the target, and
// m_discardBefore trims the excess.
void AudioFileReader::seek(double seconds)
{
    if (!(seconds > 0))
        return;
    const AVStream *stream = m_format->streams[m_streamIndex];
    const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t target =
        origin + av_rescale_q(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
    if (av_seek_frame(m_format, m_streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        // After a successful seek, everything buffered for the old position is thrown away:
        // decoder state, resampler history and queued samples. The end flags are cleared as well.
        avcodec_flush_buffers(m_codec);
        if (m_resampler) {
            swr_close(m_resampler);
            if (swr_init(m_resampler) < 0)
                throw AudioNormalizationError(AudioNormalizationError::ConverterUnavailable);
        }
        av_audio_fifo_reset(m_fifo);
        m_reachedEnd = false;
        m_resamplerDrained = false;
    }
    // Whether or not the container could seek, frames are placed by their time stamps and
    // everything before the target is dropped.
    m_discardBefore = seconds;
}

int AudioFileReader::read(float *out, int capacity)
{
    // pullSourceBlock's result is not needed here, because m_reachedEnd alone stops the loop.
    while (av_audio_fifo_size(m_fifo) < capacity && !m_reachedEnd)
        pullSourceBlock();
    const int count = std::min(capacity, av_audio_fifo_size(m_fifo));
    if (count <= 0)
        return 0;
    void *planes[1] = {out};
    const int read = av_audio_fifo_read(m_fifo, planes, count);
    if (read < 0)
        throw AudioNormalizationError(AudioNormalizationError::ConverterFailed);
    return read;
}

bool AudioFileReader::atEnd() const
{
    return m_reachedEnd && av_audio_fifo_size(m_fifo) == 0;
}

// Opens its own reader, so the file is opened, and can throw, even when the window turns out
// empty. For 5 s to 35 s it asks for 30 × 16000 = 480000 samples and reads them in blocks of at
// most 8192, stopping early at the end of the audio. It then rethrows any kept decoding failure
// and shrinks the result to what was read.
std::vector<float> AudioFileReader::readWindow(const QString &path, double start, double end)
{
    AudioFileReader reader(path);
    const double from = std::max(0.0, start);
    // The negated comparison also treats a NaN end as an empty window.
    if (!(end > from))
        return {};
    const int64_t wanted = std::llround((end - from) * kSampleRate);
    reader.seek(from);
    std::vector<float> samples;
    try {
        samples.resize(size_t(wanted));
    } catch (const std::bad_alloc &) {
        throwAllocationFailure();
    }
    int64_t filled = 0;
    while (filled < wanted) {
        const int n = reader.read(samples.data() + filled, int(std::min<int64_t>(8192, wanted - filled)));
        if (n == 0)
            break;
        filled += n;
    }
    if (reader.readError())
        std::rethrow_exception(reader.readError());
    samples.resize(size_t(filled));
    return samples;
}

} // namespace corvel
