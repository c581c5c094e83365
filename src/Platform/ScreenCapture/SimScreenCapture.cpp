#include "Platform/ScreenCapture/SimScreenCapture.h"

#include "Platform/ScreenCapture/PacedCaptureStream.h"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <thread>

#include <utility>

namespace quillmar::Platform {

SimScreenCapture::SimScreenCapture() {
    m_displays.push_back({{1, QStringLiteral("Built-in Display"), QRect(0, 0, 1440, 900), 1}, std::nullopt});
}

const std::vector<SimScreenCapture::Display>& SimScreenCapture::stills() const {
    // The grey still is painted when first read: the application keeps a simulated
    // world beside its host facilities and should not hold five megabytes for it.
    if (m_greyPending) {
        m_greyPending = false;
        QImage grey(1440, 900, QImage::Format_RGB32);
        grey.fill(QColor(128, 128, 128));
        m_displays.front().image = grey;
    }
    return m_displays;
}

std::vector<CaptureDisplay> SimScreenCapture::displays() {
    std::vector<CaptureDisplay> out;
    for (const Display& d : m_displays) out.push_back(d.display);
    return out;
}

std::optional<DisplaySnapshot> SimScreenCapture::snapshot(quint32 displayID) {
    ++m_snapshots;
    for (const Display& d : stills()) {
        if (d.display.displayID != displayID) continue;
        if (!d.image || d.image->isNull()) return std::nullopt;
        return DisplaySnapshot{*d.image, d.display.scale};
    }
    return std::nullopt;
}

ShareableContent SimScreenCapture::content() {
    ShareableContent out{displays(), {}};
    for (const Window& w : m_windows) out.windows.push_back(w.info);
    return out;
}

CaptureImage SimScreenCapture::captureDisplay(quint32 displayID, const std::vector<quint32>& excluding,
                                              const std::optional<QRectF>& sourceRect, bool showsCursor) {
    m_displayRequests.push_back({displayID, excluding, sourceRect, showsCursor});
    if (m_refusal) return CaptureImage::failure(*m_refusal, QStringLiteral("Screen capture refused"));
    return ScreenCapture::captureDisplay(displayID, excluding, sourceRect, showsCursor);
}

CaptureImage SimScreenCapture::captureWindow(quint32 windowID) {
    if (m_refusal) return CaptureImage::failure(*m_refusal, QStringLiteral("Screen capture refused"));
    for (const Window& w : m_windows) {
        if (w.info.windowID != windowID) continue;
        if (!w.image || w.image->isNull())
            return CaptureImage::failure(CaptureErrorCode::failed,
                                         QStringLiteral("The window could not be read"));
        CaptureImage out;
        out.image = *w.image;
        out.scale = w.info.frame.width() > 0 ? w.image->width() / w.info.frame.width() : 1;
        return out;
    }
    return CaptureImage::failure(CaptureErrorCode::targetGone, QStringLiteral("That window closed"));
}

namespace {

/// Frames from a still (a display's or a window's image) with a bar that moves
/// each frame, and a steady tone as the system's sound (a softer one as the
/// microphone), paced like the real thing.
class SimCaptureStream : public PacedCaptureStream {
public:
    SimCaptureStream(QImage still, StreamConfiguration configuration, std::shared_ptr<StreamOutput> output,
                     bool system, bool microphone, std::shared_ptr<std::atomic<int>> ends)
        : PacedCaptureStream(std::move(configuration), std::move(output)),
          m_still(std::move(still)),
          m_ends(std::move(ends)),
          m_endsAtStart(m_ends->load()) {
        setAudioSources(
            system && m_configuration.capturesAudio, microphone && m_configuration.capturesMicrophone,
            (m_configuration.capturesAudio && !system) || (m_configuration.capturesMicrophone && !microphone)
                ? QStringLiteral("The sound server is not running")
                : QString());
    }
    ~SimCaptureStream() override { stopCapture({}); }

    std::chrono::milliseconds frameCost{0};

protected:
    std::optional<StreamError> prepareFrames() override { return std::nullopt; }

    std::optional<StreamError> takeFrame(QImage& frame, const std::vector<quint32>&) override {
        if (m_ends->load() != m_endsAtStart)
            return StreamError{StreamError::Code::targetGone, QStringLiteral("That window closed")};
        if (frameCost.count() > 0) std::this_thread::sleep_for(frameCost);
        QPainter painter(&frame);
        painter.drawImage(frame.rect(), m_still);
        const int x = int(m_index++ * 8 % std::max(1, frame.width()));
        painter.fillRect(QRect(x, 0, 8, frame.height()), Qt::white);
        return std::nullopt;
    }

    void startAudio() override {
        if (!hasAudio(StreamAudio::Source::system) && !hasAudio(StreamAudio::Source::microphone)) return;
        m_audioRunning = true;
        m_audio = std::thread([this] {
            const int rate = m_configuration.sampleRate, channels = m_configuration.channelCount;
            const int chunk = rate / 100;
            std::vector<float> system(size_t(chunk * channels)), voice(size_t(chunk * channels));
            qint64 start = streamClockNs(), produced = 0;
            while (m_audioRunning) {
                for (int i = 0; i < chunk; ++i) {
                    const double t = double(produced + i) / rate;
                    for (int c = 0; c < channels; ++c) {
                        system[size_t(i * channels + c)] = float(0.3 * std::sin(2 * M_PI * 440 * t));
                        voice[size_t(i * channels + c)] = float(0.1 * std::sin(2 * M_PI * 220 * t));
                    }
                }
                const qint64 at = start + produced * 1000000000LL / rate;
                if (hasAudio(StreamAudio::Source::system))
                    deliverAudio({StreamAudio::Source::system, system.data(), chunk, channels, rate, at});
                if (hasAudio(StreamAudio::Source::microphone))
                    deliverAudio({StreamAudio::Source::microphone, voice.data(), chunk, channels, rate, at});
                produced += chunk;
                const qint64 due = start + produced * 1000000000LL / rate;
                const qint64 wait = due - streamClockNs();
                if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            }
        });
    }

    void stopAudio() override {
        m_audioRunning = false;
        if (m_audio.joinable()) m_audio.join();
    }

private:
    QImage m_still;
    std::shared_ptr<std::atomic<int>> m_ends;
    const int m_endsAtStart;
    qint64 m_index = 0;
    std::atomic<bool> m_audioRunning{false};
    std::thread m_audio;
};

}  // namespace

std::unique_ptr<CaptureStream> SimScreenCapture::makeStream(const StreamFilter& filter,
                                                            const StreamConfiguration& configuration,
                                                            std::shared_ptr<StreamOutput> output,
                                                            StreamError* error) {
    m_lastStream = std::make_pair(filter, configuration);
    if (m_streamRefusal) {
        if (error) *error = *m_streamRefusal;
        return nullptr;
    }
    QImage still;
    if (filter.kind == StreamFilter::Kind::display) {
        for (const Display& d : stills()) {
            if (d.display.displayID != filter.displayID || !d.image) continue;
            still = *d.image;
            if (configuration.sourceRect) {
                const QRectF r = *configuration.sourceRect;
                still = still.copy(
                    QRectF(r.topLeft() * d.display.scale, r.size() * d.display.scale).toAlignedRect());
            }
        }
    } else {
        for (const Window& w : m_windows)
            if (w.info.windowID == filter.windowID && w.image) still = *w.image;
    }
    if (still.isNull()) {
        if (error)
            *error = {StreamError::Code::targetGone, filter.kind == StreamFilter::Kind::window
                                                         ? QStringLiteral("That window closed")
                                                         : QStringLiteral("That display is gone")};
        return nullptr;
    }
    auto stream = std::make_unique<SimCaptureStream>(still, configuration, std::move(output), m_systemAudio,
                                                     m_microphoneAudio, m_streamEnds);
    stream->frameCost = m_frameCost;
    return stream;
}

void SimScreenCapture::endStreams(const StreamError&) { ++*m_streamEnds; }

void SimColorSampler::show(std::function<void(Outcome)> handler) {
    ++m_shows;
    if (m_handler) answer({});
    m_handler = std::move(handler);
    if (m_automatic) {
        const std::optional<QColor> color = *m_automatic;
        QTimer::singleShot(0, &m_context, [this, color] { answer({color, {}}); });
    }
}

void SimColorSampler::answer(Outcome outcome) {
    auto handler = std::exchange(m_handler, {});
    if (handler) handler(std::move(outcome));
}

}  // namespace quillmar::Platform
