#pragma once

#include "Features/WindowLayout/WindowCatalog.h"

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {

/// Capturing window images: the window server's image of each window, scaled to a
/// long edge, blank images rejected.
namespace ThumbnailCapture {

using Deliver = std::function<void(uint32_t id, std::optional<QImage> image)>;
/// Captures the windows in order, delivering each; stops and answers true as soon
/// as one step takes longer than 2 s. Any thread.
bool capture(const std::vector<uint32_t>& ids, const std::map<uint32_t, QSizeF>& sizes, double longEdge,
             const Deliver& deliver);
/// The image scaled down to the long edge; none when it comes out blank (two of four
/// probes near the edges transparent) or smaller than 5 pixels on a side.
std::optional<QImage> redraw(const QImage& image, double longEdge);

}  // namespace ThumbnailCapture

/// The shared cache of window images, keyed by window number. One capture run at a
/// time; results are published in batches; at most 48 images, the oldest arrival
/// leaving first; slow capturing pauses it with a growing back-off; critical memory
/// pressure empties it. Main thread.
class ThumbnailStore : public QObject {
    Q_OBJECT
public:
    using Capturer = std::function<bool(const std::vector<uint32_t>&, const std::map<uint32_t, QSizeF>&,
                                        double, const ThumbnailCapture::Deliver&)>;

    ThumbnailStore();
    static ThumbnailStore& shared();

    const std::map<uint32_t, QImage>& images() const { return m_images; }
    void request(const std::vector<WindowEntry>& entries, double longEdge);
    void request(const std::vector<uint32_t>& ids, const std::map<uint32_t, QSizeF>& sizes, double longEdge);
    void prune(const std::set<uint32_t>& keeping);
    /// Seconds since the window's image arrived; infinity without one.
    double age(uint32_t id) const;
    bool isBusy() const { return m_busy; }
    double pausedUntil() const { return m_pausedUntil; }
    double backoff() const { return m_backoff; }
    /// Empties the cache, as on critical memory pressure.
    void purge();

    // For tests: the capture procedure, the clock (seconds), whether captures run on
    // the calling thread, and whether capturing is allowed at all.
    void setCapturer(Capturer capturer) { m_capturer = std::move(capturer); }
    void setClock(std::function<double()> now) { m_now = std::move(now); }
    void setSynchronous(bool on) { m_synchronous = on; }
    void setAllowed(std::function<bool()> allowed) { m_allowed = std::move(allowed); }
    /// Publishes batched images now instead of after the short delay.
    void flushNow() { flush(); }

    static constexpr int kCapacity = 48;
    static constexpr double kInitialBackoff = 30;
    static constexpr double kMaxBackoff = 600;

Q_SIGNALS:
    void imagesChanged();

private:
    void startIfIdle();
    void finished(bool slow);
    void received(uint32_t id, std::optional<QImage> image);
    void flush();
    void checkMemoryPressure();
    double now() const;

    std::map<uint32_t, QImage> m_images;
    std::map<uint32_t, double> m_capturedAt;
    std::vector<uint32_t> m_lru;
    std::vector<uint32_t> m_waiting;
    std::map<uint32_t, QSizeF> m_waitingSizes;
    double m_waitingEdge = 640;
    bool m_busy = false;
    double m_pausedUntil = -1e300;
    double m_backoff = kInitialBackoff;
    std::map<uint32_t, QImage> m_batched;
    QTimer m_flushTimer;
    QTimer m_pressureTimer;
    Capturer m_capturer;
    std::function<double()> m_now;
    std::function<bool()> m_allowed;
    bool m_synchronous = false;
};

/// Memory pressure as /proc/pressure/memory reports it: the share of the last ten
/// seconds in which every task waited for memory ("full avg10"), in percent.
std::optional<double> memoryPressureFull(const QByteArray& text);

}  // namespace quillmar
