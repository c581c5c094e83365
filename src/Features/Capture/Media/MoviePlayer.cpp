#include "Features/Capture/Media/MoviePlayer.h"

#include "Features/Capture/Media/MediaBackend.h"
#include "Features/Capture/Media/MovieDecoder.h"

#include <QMetaObject>
#include <QPointer>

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

/// No sound: the media library is missing (the pictures are missing too then).
class SilentTrack : public SoundTrack {
public:
    void start(double) override {}
    void stop() override {}
};

}  // namespace playing

using playing::Clock;
using playing::SilentTrack;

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
    if (MediaBackend* media = MediaBackend::shared()) d->soundTrack = media->soundTrack(path);
    if (!d->soundTrack) d->soundTrack = std::make_unique<SilentTrack>();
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
