#include "Features/WindowLayout/ThumbnailStore.h"

#include "Base/MonotonicClock.h"
#include "Base/WaitingWork.h"
#include "Core/Permissions.h"
#include "Features/WindowLayout/WindowAccess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace ThumbnailCapture {

namespace {
constexpr double kSlowStep = 2.0;

bool shrunkAgainst(QSizeF bounds, std::optional<QSizeF> ax) {
    return ax && ax->width() > 0 && ax->height() > 0 && bounds.width() < 0.8 * ax->width() &&
           bounds.height() < 0.8 * ax->height();
}
}  // namespace

bool capture(const std::vector<uint32_t>& ids, const std::map<uint32_t, QSizeF>& sizes, double longEdge,
             const Deliver& deliver) {
    // The window server renders every window into its own image; there is no separate
    // shareable-content step here, so each window takes the second path directly.
    for (uint32_t id : ids) {
        QElapsedTimer clock;
        clock.start();
        std::optional<QSizeF> size;
        if (auto it = sizes.find(id); it != sizes.end()) size = it->second;
        std::optional<QImage> result;
        // The window's image shows its whole frame, as the elements' sizes do.
        const auto info = WindowServer::info(id);
        const QRectF frame = info ? info->frame() : QRectF();
        if (info && frame.width() >= 10 && frame.height() >= 10 && !shrunkAgainst(frame.size(), size)) {
            const double longer = std::max(frame.width(), frame.height());
            if (auto image = PrivateAPI::captureWindow(id, longEdge > longer))
                result = redraw(*image, longEdge);
        }
        if (double(clock.elapsed()) / 1000.0 > kSlowStep) return true;
        deliver(id, std::move(result));
    }
    return false;
}

std::optional<QImage> redraw(const QImage& image, double longEdge) {
    if (image.isNull()) return std::nullopt;
    const double longer = std::max(image.width(), image.height());
    const double scale = std::min(longEdge / longer, 1.0);
    const int w = int(std::round(image.width() * scale));
    const int h = int(std::round(image.height() * scale));
    if (w < 5 || h < 5) return std::nullopt;
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, w, h), image);
    }
    const QPoint probes[] = {{w / 2, 1}, {w / 2, h - 2}, {1, h / 2}, {w - 2, h / 2}};
    int transparent = 0;
    for (QPoint p : probes)
        if (qAlpha(out.pixel(p)) <= 12) ++transparent;
    if (transparent >= 2) return std::nullopt;
    return out;
}

}  // namespace ThumbnailCapture

std::optional<double> memoryPressureFull(const QByteArray& text) {
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("full ")) continue;
        for (const QByteArray& field : line.mid(5).split(' ')) {
            if (!field.startsWith("avg10=")) continue;
            bool ok = false;
            const double v = field.mid(6).toDouble(&ok);
            if (ok && std::isfinite(v) && v >= 0 && v <= 100) return v;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

namespace {
/// Share of time all tasks stalled on memory that counts as critical.
constexpr double kCriticalPressure = 10.0;
constexpr int kPressurePollMs = 5000;
}  // namespace

ThumbnailStore::ThumbnailStore() {
    m_capturer = &ThumbnailCapture::capture;
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(40);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flush(); });
    // Linux announces pressure through /proc/pressure/memory; a light poll of the
    // ten-second average stands in for the system's critical-pressure event.
    m_pressureTimer.setInterval(kPressurePollMs);
    m_pressureTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_pressureTimer, &QTimer::timeout, this, [this] { checkMemoryPressure(); });
    if (QFile::exists(u"/proc/pressure/memory"_s)) m_pressureTimer.start();
}

ThumbnailStore& ThumbnailStore::shared() {
    static auto* store = new ThumbnailStore;
    return *store;
}

double ThumbnailStore::now() const { return m_now ? m_now() : processUptime(); }

void ThumbnailStore::request(const std::vector<WindowEntry>& entries, double longEdge) {
    std::vector<uint32_t> ids;
    std::map<uint32_t, QSizeF> sizes;
    for (const WindowEntry& e : entries) {
        if (e.isShrunk) continue;
        if (e.element) sizes[e.id] = e.frame.size();
        ids.push_back(e.id);
    }
    request(ids, sizes, longEdge);
}

void ThumbnailStore::request(const std::vector<uint32_t>& ids, const std::map<uint32_t, QSizeF>& sizes,
                             double longEdge) {
    const bool allowed = m_allowed ? m_allowed() : Permissions::screenRecordingAllowed(false);
    if (!allowed) return;
    if (now() < m_pausedUntil) return;
    std::vector<uint32_t> added;
    for (uint32_t id : ids)
        if (id < WindowEntry::kFirstSynthetic &&
            std::find(m_waiting.begin(), m_waiting.end(), id) == m_waiting.end() &&
            std::find(added.begin(), added.end(), id) == added.end())
            added.push_back(id);
    if (added.empty()) return;
    for (uint32_t id : added) {
        m_waiting.push_back(id);
        if (auto it = sizes.find(id); it != sizes.end())
            m_waitingSizes[id] = it->second;
        else
            m_waitingSizes.erase(id);
    }
    m_waitingEdge = longEdge;
    startIfIdle();
}

void ThumbnailStore::startIfIdle() {
    if (m_busy || m_waiting.empty()) return;
    m_busy = true;
    auto ids = std::exchange(m_waiting, {});
    auto sizes = std::exchange(m_waitingSizes, {});
    const double edge = m_waitingEdge;
    QPointer<ThumbnailStore> self(this);
    auto deliver = [self](uint32_t id, std::optional<QImage> image) {
        QMetaObject::invokeMethod(
            qApp,
            [self, id, image = std::move(image)]() mutable {
                if (self) self->received(id, std::move(image));
            },
            Qt::QueuedConnection);
    };
    if (m_synchronous) {
        const bool slow = m_capturer(ids, sizes, edge, deliver);
        QMetaObject::invokeMethod(
            qApp,
            [self, slow] {
                if (self) self->finished(slow);
            },
            Qt::QueuedConnection);
        return;
    }
    auto capturer = m_capturer;
    (void)QtConcurrent::run(&waitingWork(), [capturer, ids, sizes, edge, deliver, self] {
        const bool slow = capturer(ids, sizes, edge, deliver);
        QMetaObject::invokeMethod(
            qApp,
            [self, slow] {
                if (self) self->finished(slow);
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailStore::finished(bool slow) {
    m_busy = false;
    if (slow) {
        m_pausedUntil = now() + m_backoff;
        m_backoff = std::min(m_backoff * 2, kMaxBackoff);
        m_waiting.clear();
        m_waitingSizes.clear();
    } else {
        m_backoff = kInitialBackoff;
    }
    startIfIdle();
}

void ThumbnailStore::received(uint32_t id, std::optional<QImage> image) {
    if (!image) return;
    QImage scaled = *image;
    // Images are shown at half their pixel size, as on a display of density 2.
    scaled.setDevicePixelRatio(2.0);
    m_batched[id] = std::move(scaled);
    m_capturedAt[id] = now();
    std::erase(m_lru, id);
    m_lru.push_back(id);
    if (!m_flushTimer.isActive()) m_flushTimer.start();
}

void ThumbnailStore::flush() {
    m_flushTimer.stop();
    if (m_batched.empty()) return;
    std::map<uint32_t, QImage> merged = m_images;
    for (auto& [id, image] : m_batched) merged[id] = std::move(image);
    m_batched.clear();
    while (m_lru.size() > size_t(kCapacity)) {
        const uint32_t oldest = m_lru.front();
        m_lru.erase(m_lru.begin());
        merged.erase(oldest);
        m_capturedAt.erase(oldest);
    }
    m_images = std::move(merged);
    Q_EMIT imagesChanged();
}

void ThumbnailStore::prune(const std::set<uint32_t>& keeping) {
    std::vector<uint32_t> gone;
    for (const auto& [id, image] : m_images)
        if (!keeping.count(id)) gone.push_back(id);
    if (gone.empty()) return;
    for (uint32_t id : gone) {
        m_images.erase(id);
        m_capturedAt.erase(id);
        std::erase(m_lru, id);
    }
    Q_EMIT imagesChanged();
}

double ThumbnailStore::age(uint32_t id) const {
    auto it = m_capturedAt.find(id);
    return it == m_capturedAt.end() ? std::numeric_limits<double>::infinity() : now() - it->second;
}

void ThumbnailStore::purge() {
    const bool had = !m_images.empty();
    m_images.clear();
    m_capturedAt.clear();
    m_lru.clear();
    if (had) Q_EMIT imagesChanged();
}

void ThumbnailStore::checkMemoryPressure() {
    QFile file(u"/proc/pressure/memory"_s);
    if (!file.open(QIODevice::ReadOnly)) return;
    const auto full = memoryPressureFull(file.read(4096));
    if (full && *full >= kCriticalPressure) purge();
}

}  // namespace quillmar
