#include "Features/Capture/Media/MoviePlayer.h"

#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Media/MovieDecoder.h"

#include <QMetaObject>
#include <QPointer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quillmar {

namespace playing {

using Clock = std::chrono::steady_clock;

/// The first sound track of a file, played through the sound server from a
/// moment on until stopped. Without a server it stays silent.
class SoundTrack {
public:
    explicit SoundTrack(QString path) : m_path(std::move(path)) {}
    ~SoundTrack() { stop(); }

    void start(double from) {
        stop();
        m_stop = false;
        m_thread = std::thread([this, from] { run(from); });
    }
    void stop() {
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

}  // namespace playing

using playing::Clock;
using playing::SoundTrack;

struct MoviePlayer::Impl {
    QString path;
    QSize bounds;
    QPointer<MoviePlayer> owner;

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<int, double>> commands;  // 0 seek, 1 play, 2 pause, 3 quit
    QImage frame;
    bool playing = false;
    double current = 0;      ///< while paused
    double mediaOrigin = 0;  ///< while playing: the media time at `wallOrigin`
    Clock::time_point wallOrigin;
    double duration = 0;
    bool requested = false;  ///< playing as the owner last asked (cleared at the end)
    std::thread thread;
    std::unique_ptr<SoundTrack> soundTrack;
    SoundTrack& sound() { return *soundTrack; }

    double now() const {
        if (!playing) return current;
        const double t = mediaOrigin + std::chrono::duration<double>(Clock::now() - wallOrigin).count();
        return duration > 0 ? std::min(t, duration) : t;
    }

    void publish(const QImage& image) {
        {
            std::lock_guard guard(lock);
            frame = image;
        }
        QPointer<MoviePlayer> target = owner;
        QMetaObject::invokeMethod(
            target.data(),
            [target] {
                if (target) Q_EMIT target->frameChanged();
            },
            Qt::QueuedConnection);
    }

    void run() {
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
        if (!decoder) return;
        {
            std::lock_guard guard(lock);
            duration = decoder->duration();
        }
        const double rate = decoder->frameRate() > 0 ? decoder->frameRate() : 30;
        publish(decoder->frameAt(0, bounds));
        bool havePending = false;
        QImage pending;
        double pendingTime = 0;
        bool positioned = true;  // the decoder stands right after the shown frame
        while (true) {
            std::unique_lock guard(lock);
            if (commands.empty() && playing) {
                if (havePending) {
                    const double wait = pendingTime - now();
                    if (wait > 0.002)
                        wake.wait_for(guard, std::chrono::duration<double>(std::min(wait, 0.05)),
                                      [this] { return !commands.empty(); });
                }
            } else if (commands.empty()) {
                wake.wait(guard, [this] { return !commands.empty(); });
            }
            if (!commands.empty()) {
                const auto [kind, value] = commands.front();
                commands.pop_front();
                if (kind == 3) return;
                if (kind == 0) {
                    const double target = std::clamp(value, 0.0, duration > 0 ? duration : value);
                    const bool wasPlaying = playing;
                    playing = false;
                    current = target;
                    guard.unlock();
                    sound().stop();
                    const QImage image = decoder->frameAt(target, bounds);
                    if (!image.isNull()) publish(image);
                    havePending = false;
                    positioned = true;
                    guard.lock();
                    if (wasPlaying) {
                        playing = true;
                        mediaOrigin = target;
                        wallOrigin = Clock::now();
                        guard.unlock();
                        sound().start(target);
                        guard.lock();
                    }
                } else if (kind == 1 && !playing) {
                    mediaOrigin = current;
                    wallOrigin = Clock::now();
                    playing = true;
                    const double from = current;
                    guard.unlock();
                    if (!positioned) decoder->seek(from);
                    sound().start(from);
                    guard.lock();
                } else if (kind == 2 && playing) {
                    current = now();
                    playing = false;
                    guard.unlock();
                    sound().stop();
                    guard.lock();
                }
                continue;
            }
            if (!playing) continue;
            guard.unlock();
            if (!havePending) {
                double at = 0;
                bool more = decoder->next(&at);
                // Frames before the playhead (after a play from a seek) are passed over.
                while (more && at + 0.5 / rate < mediaOriginSnapshot()) more = decoder->next(&at);
                if (!more) {
                    std::lock_guard g(lock);
                    playing = false;
                    requested = false;
                    current = duration;
                    positioned = false;
                    sound().stop();
                    continue;
                }
                pending = decoder->image(bounds);
                pendingTime = at;
                havePending = true;
                positioned = false;
            }
            if (pendingTime <= nowLocked() + 0.002) {
                publish(pending);
                havePending = false;
            }
        }
    }

    double mediaOriginSnapshot() {
        std::lock_guard guard(lock);
        return mediaOrigin;
    }
    double nowLocked() {
        std::lock_guard guard(lock);
        return now();
    }

    void send(int kind, double value = 0) {
        std::lock_guard guard(lock);
        if (kind == 0) {
            // Only the latest seek matters.
            std::erase_if(commands, [](const auto& c) { return c.first == 0; });
        }
        commands.emplace_back(kind, value);
        wake.notify_one();
    }
};

MoviePlayer::MoviePlayer(const QString& path, QSize bounds, QObject* parent)
    : QObject(parent), d(std::make_shared<Impl>()) {
    d->path = path;
    d->bounds = bounds;
    d->owner = this;
    d->soundTrack = std::make_unique<SoundTrack>(path);
    Impl* impl = d.get();
    d->thread = std::thread([impl] { impl->run(); });
}

MoviePlayer::~MoviePlayer() {
    d->send(3);
    if (d->thread.joinable()) d->thread.join();
    d->sound().stop();
}

double MoviePlayer::rate() const {
    std::lock_guard guard(d->lock);
    return d->requested ? 1 : 0;
}

double MoviePlayer::currentTime() const {
    std::lock_guard guard(d->lock);
    return d->now();
}

QImage MoviePlayer::frame() const {
    std::lock_guard guard(d->lock);
    return d->frame;
}

void MoviePlayer::play() {
    {
        std::lock_guard guard(d->lock);
        d->requested = true;  // playing from now on; the thread starts the clock
    }
    d->send(1);
}

void MoviePlayer::pause() {
    {
        std::lock_guard guard(d->lock);
        d->requested = false;
    }
    d->send(2);
}

void MoviePlayer::seek(double seconds) {
    {
        std::lock_guard guard(d->lock);
        if (!d->playing) d->current = seconds;
    }
    d->send(0, seconds);
}

}  // namespace quillmar
