#include "Features/Capture/MediaPlugin/FFmpegSoundTrack.h"

#include "Features/Capture/MediaPlugin/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace quillmar {

namespace {

/// The first sound track of a file, played through the sound server from a
/// moment on until stopped. Without a server it stays silent.
class FFmpegSoundTrack : public SoundTrack {
public:
    explicit FFmpegSoundTrack(QString path) : m_path(std::move(path)) {}
    ~FFmpegSoundTrack() override { stop(); }

    void start(double from) override {
        stop();
        m_stop = false;
        m_thread = std::thread([this, from] { run(from); });
    }
    void stop() override {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void run(double from) {
        AV::InputPtr input = AV::openInput(m_path);
        if (!input) return;
        const AVCodec* codec = nullptr;
        const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (index < 0 || !codec) return;
        AVStream* stream = input->streams[index];
        AV::CodecPtr decoder(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(decoder.get(), stream->codecpar);
        if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return;
        SwrContext* resampler = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, 48000, &decoder->ch_layout,
                                decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            swr_free(&resampler);
            return;
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = 48000 * 2 * 2 / 20;  // 50 ms: pausing is heard at once
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        int error = 0;
        pa_simple* out = pa_simple_new(nullptr, "Quillmar", PA_STREAM_PLAYBACK, nullptr, "Recording editor",
                                       &spec, nullptr, &attr, &error);
        if (!out) {
            swr_free(&resampler);
            return;
        }
        const double start =
            input->start_time == AV_NOPTS_VALUE ? 0 : double(input->start_time) / AV_TIME_BASE;
        av_seek_frame(input.get(), -1, int64_t((from + start) * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
        AV::PacketPtr packet = AV::makePacket();
        AV::FramePtr frame = AV::makeFrame();
        std::vector<int16_t> buffer;
        while (!m_stop && av_read_frame(input.get(), packet.get()) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
                while (!m_stop && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                    const double at =
                        frame->pts == AV_NOPTS_VALUE ? from : frame->pts * av_q2d(stream->time_base) - start;
                    const int room = int(swr_get_out_samples(resampler, frame->nb_samples));
                    buffer.resize(size_t(std::max(0, room)) * 2);
                    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
                    const int got =
                        swr_convert(resampler, planes, room,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                    // What lies before the playhead is not played.
                    const int skip = at < from ? std::min(got, int(std::lround((from - at) * 48000))) : 0;
                    if (got > skip)
                        pa_simple_write(out, buffer.data() + size_t(skip) * 2, size_t(got - skip) * 4,
                                        &error);
                    av_frame_unref(frame.get());
                }
            }
            av_packet_unref(packet.get());
        }
        if (m_stop)
            pa_simple_flush(out, &error);
        else
            pa_simple_drain(out, &error);
        pa_simple_free(out);
        swr_free(&resampler);
    }

    QString m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<SoundTrack> makeSoundTrack(const QString& path) {
    return std::make_unique<FFmpegSoundTrack>(path);
}

}  // namespace quillmar
