#include "Features/Capture/MediaPlugin/Transcoder.h"

#include "Features/Capture/Media/MovieDecoder.h"
#include "Features/Capture/MediaPlugin/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

bool isCancelled(const std::atomic<bool>* flag) { return flag && flag->load(); }

const AVCodec* exportEncoder(bool hevc) {
    if (hevc) return avcodec_find_encoder_by_name("libx265");
    if (const AVCodec* c = avcodec_find_encoder_by_name("libx264")) return c;
    return avcodec_find_encoder(AV_CODEC_ID_H264);
}

struct AudioLane {
    int input = -1;
    AV::CodecPtr decoder;
    AV::CodecPtr encoder;
    AVStream* out = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    int64_t written = 0;  ///< samples sent to the encoder
    int64_t skip = -1;    ///< samples still to drop at the range's start (set by the first frame)
    ~AudioLane() {
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
    }
};

class Transcoder {
public:
    std::optional<MediaError> run(const QString& source, const std::optional<TimeRange>& range,
                                  ExportPreset wanted, const QString& staged, const Progress& progress,
                                  const std::atomic<bool>* cancelled) {
        QString error;
        m_input = AV::openInput(source, &error);
        if (!m_input) return MediaError::unsupported(u"video"_s);
        const AVCodec* decoder = nullptr;
        m_videoIndex = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (m_videoIndex < 0 || !decoder) return MediaError::unsupported(u"video"_s);
        AVStream* inVideo = m_input->streams[m_videoIndex];
        m_videoDecoder.reset(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(m_videoDecoder.get(), inVideo->codecpar);
        m_videoDecoder->thread_count = 0;
        if (avcodec_open2(m_videoDecoder.get(), decoder, nullptr) < 0)
            return MediaError::unsupported(u"video"_s);

        const double total = AV::probeDuration(source).value_or(0);
        m_start = range ? range->start : 0;
        m_length = range ? range->duration : total;
        if (!std::isfinite(m_start) || !std::isfinite(m_length) || m_length <= 0) return MediaError::failed();
        const double inputStart =
            m_input->start_time == AV_NOPTS_VALUE ? 0 : double(m_input->start_time) / AV_TIME_BASE;

        ExportPreset p = wanted;
        const AVCodec* encoder = exportEncoder(p.hevc);
        if (!encoder) {
            // This quality's encoder is missing: the highest quality that can be written.
            p = {false, 0, 0};
            encoder = exportEncoder(false);
        }
        if (!encoder) return MediaError::unsupported(u"video"_s);

        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0 || !raw)
            return MediaError::failed();
        m_output.reset(raw);
        const QSize size = MovieDecoder::fitted(QSize(inVideo->codecpar->width, inVideo->codecpar->height),
                                                p.maxWidth > 0 ? QSize(p.maxWidth, p.maxHeight) : QSize());
        m_videoEncoder.reset(avcodec_alloc_context3(encoder));
        m_videoEncoder->width = size.width();
        m_videoEncoder->height = size.height();
        m_videoEncoder->pix_fmt = AV_PIX_FMT_YUV420P;
        m_videoEncoder->time_base = inVideo->time_base.num > 0 ? inVideo->time_base : AVRational{1, 90000};
        m_videoEncoder->framerate = inVideo->avg_frame_rate;
        m_videoEncoder->sample_aspect_ratio = AVRational{1, 1};
        m_videoEncoder->thread_count = 0;  // all of the processor, like the decoder
        AV::tagScreenColour(m_videoEncoder.get());
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            m_videoEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        const bool x265 = std::strcmp(encoder->name, "libx265") == 0;
        av_dict_set(&options, "preset", "faster", 0);
        av_dict_set(&options, "crf", x265 ? "26" : "22", 0);
        if (x265) av_dict_set(&options, "x265-params", "log-level=error", 0);
        const int opened = avcodec_open2(m_videoEncoder.get(), encoder, &options);
        av_dict_free(&options);
        if (opened < 0) return MediaError::unsupported(u"video"_s);
        m_videoOut = avformat_new_stream(m_output.get(), nullptr);
        avcodec_parameters_from_context(m_videoOut->codecpar, m_videoEncoder.get());
        m_videoOut->time_base = m_videoEncoder->time_base;
        if (x265) m_videoOut->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

        for (unsigned i = 0; i < m_input->nb_streams; ++i) {
            AVStream* in = m_input->streams[i];
            if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            if (auto problem = addAudio(int(i))) return problem;
        }

        if (AV::openOutputFile(m_output.get(), staged) < 0) return MediaError::failed();
        options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int header = avformat_write_header(m_output.get(), &options);
        av_dict_free(&options);
        if (header < 0) return MediaError::failed();

        if (m_start > 0) {
            const int64_t target = int64_t(std::llround((m_start + inputStart) * AV_TIME_BASE));
            av_seek_frame(m_input.get(), -1, target, AVSEEK_FLAG_BACKWARD);
        }
        m_scaler.reset(nullptr);
        AV::PacketPtr packet = AV::makePacket();
        AV::FramePtr frame = AV::makeFrame();
        bool videoDone = false;
        while (!videoDone) {
            if (isCancelled(cancelled)) return MediaError::cancelled();
            const int read = av_read_frame(m_input.get(), packet.get());
            if (read < 0) break;
            const int index = packet->stream_index;
            if (index == m_videoIndex) {
                avcodec_send_packet(m_videoDecoder.get(), packet.get());
                while (avcodec_receive_frame(m_videoDecoder.get(), frame.get()) == 0) {
                    const double at = seconds(frame.get(), inVideo) - inputStart;
                    if (at >= m_start + m_length) {
                        videoDone = true;
                        break;
                    }
                    if (at >= m_start - 0.0005) {
                        if (auto problem = encodeVideo(frame.get(), at)) return problem;
                        if (progress) progress(std::clamp((at - m_start) / m_length, 0.0, 1.0) * 0.99);
                    }
                    av_frame_unref(frame.get());
                }
            } else if (AudioLane* lane = laneFor(index)) {
                avcodec_send_packet(lane->decoder.get(), packet.get());
                while (avcodec_receive_frame(lane->decoder.get(), frame.get()) == 0) {
                    const double at = seconds(frame.get(), m_input->streams[index]) - inputStart;
                    if (auto problem = takeAudio(*lane, frame.get(), at)) return problem;
                    av_frame_unref(frame.get());
                }
            }
            av_packet_unref(packet.get());
        }
        // Flush the decoders and the encoders.
        avcodec_send_packet(m_videoDecoder.get(), nullptr);
        while (!videoDone && avcodec_receive_frame(m_videoDecoder.get(), frame.get()) == 0) {
            const double at = seconds(frame.get(), inVideo) - inputStart;
            if (at >= m_start + m_length) break;
            if (at >= m_start - 0.0005)
                if (auto problem = encodeVideo(frame.get(), at)) return problem;
            av_frame_unref(frame.get());
        }
        if (m_framesOut == 0) return MediaError::failed();
        // A damaged or cut-off file ends its reading early: what came out is only a part of
        // the video, and no conversion of it. The video's own length counts, not the
        // container's, whose sound may run on a little past the picture.
        double expectedEnd = m_start + m_length;
        if (inVideo->duration != AV_NOPTS_VALUE && inVideo->duration > 0)
            expectedEnd =
                std::min(expectedEnd, double(inVideo->duration) * av_q2d(inVideo->time_base) +
                                          (inVideo->start_time == AV_NOPTS_VALUE
                                               ? 0.0
                                               : double(inVideo->start_time) * av_q2d(inVideo->time_base)) -
                                          inputStart);
        if (m_lastFrameAt < expectedEnd - std::max(1.0, 0.05 * m_length)) return MediaError::failed();
        if (auto problem = sendVideo(nullptr)) return problem;
        for (auto& lane : m_audio) {
            if (auto problem = flushAudio(*lane)) return problem;
        }
        if (av_write_trailer(m_output.get()) < 0) return MediaError::failed();
        if (avio_closep(&m_output->pb) < 0) return MediaError::failed();
        return std::nullopt;
    }

private:
    static double seconds(const AVFrame* frame, const AVStream* stream) {
        const int64_t pts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        return pts == AV_NOPTS_VALUE ? 0 : pts * av_q2d(stream->time_base);
    }

    AudioLane* laneFor(int index) {
        for (auto& lane : m_audio)
            if (lane->input == index) return lane.get();
        return nullptr;
    }

    std::optional<MediaError> addAudio(int index) {
        AVStream* in = m_input->streams[index];
        const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!decoder || !aac) return std::nullopt;  // a sound it cannot read is left out
        auto lane = std::make_unique<AudioLane>();
        lane->input = index;
        lane->decoder.reset(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(lane->decoder.get(), in->codecpar);
        if (avcodec_open2(lane->decoder.get(), decoder, nullptr) < 0) return std::nullopt;
        lane->encoder.reset(avcodec_alloc_context3(aac));
        lane->encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        lane->encoder->sample_rate = lane->decoder->sample_rate > 0 ? lane->decoder->sample_rate : 48000;
        av_channel_layout_default(&lane->encoder->ch_layout,
                                  std::clamp(lane->decoder->ch_layout.nb_channels, 1, 2));
        lane->encoder->bit_rate = 160000;
        lane->encoder->time_base = AVRational{1, lane->encoder->sample_rate};
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            lane->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(lane->encoder.get(), aac, nullptr) < 0) return MediaError::failed();
        lane->out = avformat_new_stream(m_output.get(), nullptr);
        avcodec_parameters_from_context(lane->out->codecpar, lane->encoder.get());
        lane->out->time_base = lane->encoder->time_base;
        av_dict_copy(&lane->out->metadata, in->metadata, 0);
        if (swr_alloc_set_opts2(&lane->resampler, &lane->encoder->ch_layout, AV_SAMPLE_FMT_FLTP,
                                lane->encoder->sample_rate, &lane->decoder->ch_layout,
                                lane->decoder->sample_fmt, lane->decoder->sample_rate, 0, nullptr) < 0 ||
            swr_init(lane->resampler) < 0)
            return MediaError::failed();
        lane->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, lane->encoder->ch_layout.nb_channels, 4096);
        m_audio.push_back(std::move(lane));
        return std::nullopt;
    }

    std::optional<MediaError> encodeVideo(AVFrame* in, double at) {
        if (!m_scaler) {
            m_scaler.reset(sws_getContext(in->width, in->height, AVPixelFormat(in->format),
                                          m_videoEncoder->width, m_videoEncoder->height, AV_PIX_FMT_YUV420P,
                                          SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!m_scaler) return MediaError::failed();
            AV::matchColour(m_scaler.get(), in, m_videoEncoder.get());
        }
        AV::FramePtr out = AV::makeFrame();
        out->format = AV_PIX_FMT_YUV420P;
        out->width = m_videoEncoder->width;
        out->height = m_videoEncoder->height;
        if (av_frame_get_buffer(out.get(), 0) < 0) return MediaError::failed();
        sws_scale(m_scaler.get(), in->data, in->linesize, 0, in->height, out->data, out->linesize);
        int64_t pts = av_rescale_q(int64_t(std::llround((at - m_start) * 1000000)), AVRational{1, 1000000},
                                   m_videoEncoder->time_base);
        if (pts <= m_lastPts) pts = m_lastPts + 1;
        m_lastPts = pts;
        m_lastFrameAt = std::max(m_lastFrameAt, at);
        out->pts = pts;
        ++m_framesOut;
        return sendVideo(out.get());
    }

    std::optional<MediaError> sendVideo(AVFrame* frame) {
        if (avcodec_send_frame(m_videoEncoder.get(), frame) < 0) return MediaError::failed();
        return drain(m_videoEncoder.get(), m_videoOut);
    }

    std::optional<MediaError> drain(AVCodecContext* encoder, AVStream* stream) {
        AV::PacketPtr packet = AV::makePacket();
        while (avcodec_receive_packet(encoder, packet.get()) == 0) {
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(m_output.get(), packet.get()) < 0) return MediaError::failed();
        }
        return std::nullopt;
    }

    std::optional<MediaError> takeAudio(AudioLane& lane, AVFrame* frame, double at) {
        const double end = m_start + m_length;
        if (at >= end) return std::nullopt;
        const int rate = lane.encoder->sample_rate;
        const int outSamples = int(swr_get_out_samples(lane.resampler, frame->nb_samples));
        AV::FramePtr converted = AV::makeFrame();
        converted->format = AV_SAMPLE_FMT_FLTP;
        converted->sample_rate = rate;
        av_channel_layout_copy(&converted->ch_layout, &lane.encoder->ch_layout);
        converted->nb_samples = std::max(1, outSamples);
        if (av_frame_get_buffer(converted.get(), 0) < 0) return MediaError::failed();
        const int got = swr_convert(lane.resampler, converted->data, converted->nb_samples,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (got <= 0) return std::nullopt;
        int64_t from = 0;
        if (lane.skip < 0) {
            // The first run decides how much lies before the range.
            lane.skip = std::max<int64_t>(0, int64_t(std::llround((m_start - at) * rate)));
            if (at > m_start) {
                // Sound that starts late is preceded by silence, so it stays in step.
                const int64_t silence = int64_t(std::llround((at - m_start) * rate));
                if (silence > 0) writeSilence(lane, silence);
            }
        }
        if (lane.skip > 0) {
            from = std::min<int64_t>(lane.skip, got);
            lane.skip -= from;
        }
        int64_t count = got - from;
        // Nothing past the end of the range.
        const int64_t room =
            int64_t(std::llround(m_length * rate)) - (lane.written + av_audio_fifo_size(lane.fifo));
        count = std::min(count, std::max<int64_t>(0, room));
        if (count > 0) {
            void* planes[8] = {};
            for (int c = 0; c < converted->ch_layout.nb_channels && c < 8; ++c)
                planes[c] = reinterpret_cast<float*>(converted->data[c]) + from;
            av_audio_fifo_write(lane.fifo, planes, int(count));
        }
        return encodeAudio(lane, false);
    }

    void writeSilence(AudioLane& lane, int64_t samples) {
        const int channels = lane.encoder->ch_layout.nb_channels;
        std::vector<std::vector<float>> zero(size_t(channels), std::vector<float>(size_t(samples), 0.0f));
        void* planes[8] = {};
        for (int c = 0; c < channels && c < 8; ++c) planes[c] = zero[size_t(c)].data();
        av_audio_fifo_write(lane.fifo, planes, int(samples));
    }

    std::optional<MediaError> encodeAudio(AudioLane& lane, bool flush) {
        const int size = lane.encoder->frame_size > 0 ? lane.encoder->frame_size : 1024;
        while (av_audio_fifo_size(lane.fifo) >= size || (flush && av_audio_fifo_size(lane.fifo) > 0)) {
            AV::FramePtr frame = AV::makeFrame();
            frame->nb_samples = size;
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = lane.encoder->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &lane.encoder->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0) return MediaError::failed();
            av_samples_set_silence(frame->data, 0, size, frame->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
            av_audio_fifo_read(lane.fifo, reinterpret_cast<void**>(frame->data), size);
            frame->pts = lane.written;
            lane.written += size;
            if (avcodec_send_frame(lane.encoder.get(), frame.get()) < 0) return MediaError::failed();
            if (auto problem = drain(lane.encoder.get(), lane.out)) return problem;
        }
        return std::nullopt;
    }

    std::optional<MediaError> flushAudio(AudioLane& lane) {
        if (auto problem = encodeAudio(lane, true)) return problem;
        avcodec_send_frame(lane.encoder.get(), nullptr);
        return drain(lane.encoder.get(), lane.out);
    }

    AV::InputPtr m_input;
    AV::OutputPtr m_output;
    AV::CodecPtr m_videoDecoder;
    AV::CodecPtr m_videoEncoder;
    AVStream* m_videoOut = nullptr;
    AV::ScalerPtr m_scaler;
    std::vector<std::unique_ptr<AudioLane>> m_audio;
    int m_videoIndex = -1;
    double m_start = 0;
    double m_length = 0;
    int64_t m_lastPts = INT64_MIN;
    double m_lastFrameAt = -1;  ///< the time of the latest frame encoded, in the source
    qint64 m_framesOut = 0;
};

}  // namespace

std::optional<MediaError> transcode(const QString& source, const std::optional<TimeRange>& range,
                                    ExportPreset preset, const QString& staged, const Progress& progress,
                                    const std::atomic<bool>* cancelled) {
    Transcoder transcoder;
    return transcoder.run(source, range, preset, staged, progress, cancelled);
}

}  // namespace quillmar
