#include "Design/WindowShape.h"

#include "Design/Theme.h"
#include "Platform/DesktopSession.h"
#include "Platform/X11/CompositorWatch.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace quillmar {
namespace {

struct Entry {
    WindowShape::Outline outline;
    WindowShape::Cut cut = WindowShape::Cut::withoutCompositor;
    /// The looser cut where a compositor runs; none leaves the window whole there.
    WindowShape::Outline composited;
    /// Whether the mask on the window is ours to lift.
    bool masked = false;
    /// The cut that waits for the window's next frame: until the window has painted
    /// its new size or shape, what it shows is its last frame, so the cut then is
    /// only what both frames cover (a pixel inside the cut that the old frame left
    /// clear shows black).
    std::optional<QRegion> afterPaint;
};

std::optional<bool> s_override;
std::optional<bool> s_composited;

/// The pixels one closed polygon covers all but a sliver of (even-odd), built row by row. A pixel
/// half in, kept, showed its antialiased paint's part coverage dark without a compositor: a
/// dotted fringe along every curve. Coverage is judged along three lines across each row.
QRegion regionOfPolygon(const QPolygonF& polygon) {
    // How much of a pixel's side may lie outside and the pixel still count as covered.
    constexpr double kSlack = 0.15;
    const QRectF bounds = polygon.boundingRect();
    if (polygon.size() < 3 || bounds.isEmpty()) return {};
    QList<QRect> rects;
    QList<std::pair<int, int>> previous;
    int previousTop = 0;
    std::vector<double> crossings;
    auto flush = [&](int untilRow) {
        for (const auto& [x0, x1] : previous)
            rects.append(QRect(x0, previousTop, x1 - x0, untilRow - previousTop));
    };
    // The whole pixels between each pair of crossings of the line at height `cy`.
    auto spansAt = [&](double cy) {
        crossings.clear();
        for (qsizetype i = 0, n = polygon.size(); i < n; ++i) {
            const QPointF a = polygon[i], b = polygon[(i + 1) % n];
            if ((a.y() <= cy) == (b.y() <= cy)) continue;
            crossings.push_back(a.x() + (cy - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
        }
        std::sort(crossings.begin(), crossings.end());
        QList<std::pair<int, int>> spans;
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            const int x0 = int(std::ceil(crossings[i] - kSlack)),
                      x1 = int(std::floor(crossings[i + 1] + kSlack));
            if (x1 > x0) spans.append({x0, x1});
        }
        return spans;
    };
    auto intersect = [](const QList<std::pair<int, int>>& a, const QList<std::pair<int, int>>& b) {
        QList<std::pair<int, int>> out;
        for (const auto& [a0, a1] : a)
            for (const auto& [b0, b1] : b)
                if (std::max(a0, b0) < std::min(a1, b1)) out.append({std::max(a0, b0), std::min(a1, b1)});
        return out;
    };
    const int top = int(std::floor(bounds.top())), bottom = int(std::ceil(bounds.bottom()));
    for (int y = top; y < bottom; ++y) {
        const QList<std::pair<int, int>> spans =
            intersect(intersect(spansAt(y + kSlack), spansAt(y + 0.5)), spansAt(y + 1 - kSlack));
        if (spans != previous) {
            flush(y);
            previous = spans;
            previousTop = y;
        }
    }
    flush(bottom);
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

/// The pixels inside `path`, each of its subpaths filled by the path's own rule.
QRegion regionOf(const QPainterPath& path) {
    QRegion region;
    for (const QPolygonF& polygon : path.toFillPolygons()) {
        const QRegion part = regionOfPolygon(polygon);
        region = path.fillRule() == Qt::OddEvenFill ? region.xored(part) : region.united(part);
    }
    return region;
}

bool askComposited() {
    if (s_override) return *s_override;
    s_composited = Platform::DesktopSession::isComposited();
    return *s_composited;
}

class Shaper : public QObject {
public:
    static Shaper& shared() {
        static Shaper* s = new Shaper;  // lives as long as the windows it watches
        return *s;
    }

    Entry& entry(QWidget* window) {
        auto it = m_entries.find(window);
        if (it != m_entries.end()) return *it;
        connect(window, &QObject::destroyed, this, [this, window] { m_entries.remove(window); });
        return *m_entries.insert(window, Entry{});
    }

    /// Cuts `window` to its shape now; for a window that shows a frame already (`shown`),
    /// first only to what its last frame and the next one share, and to the whole new
    /// shape once it has painted that frame.
    void apply(QWidget* window, bool shown = false) {
        Entry& e = entry(window);
        e.afterPaint.reset();
        const bool composited = askComposited();
        const bool cut = (e.outline && e.cut == WindowShape::Cut::always) || !composited;
        if (!cut && e.composited) {
            if (const QPainterPath kept = e.composited(); !kept.isEmpty()) {
                setCut(window, e, regionOf(kept));
                return;
            }
        }
        if (!cut) {
            if (e.masked) window->clearMask();
            e.masked = false;
            return;
        }
        QRegion region = e.outline ? regionOf(e.outline()) : WindowShape::paintedRegion(window);
        if (!e.outline && region == QRegion(window->rect())) {
            // Painted edge to edge: nothing to cut.
            if (e.masked) window->clearMask();
            e.masked = false;
            return;
        }
        if (shown && e.masked && !window->mask().isEmpty()) {
            const QRegion now = window->mask();
            if (now == region) return;
            e.afterPaint = region;
            region &= now;
            // The frame that takes the whole cut is asked for here, not left to chance.
            window->update();
        }
        setCut(window, e, region);
    }

    /// A compositor started or quit: every shown window is cut or uncut at once, and paints
    /// again (what lies under its outline is painted differently with and without one).
    void compositorChanged(bool composited) {
        if (!s_override) s_composited = composited;
        m_pending.clear();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            QWidget* window = it.key();
            if (!window->isVisible()) continue;
            apply(window);
            window->update();
        }
    }

    void setCut(QWidget* window, Entry& e, QRegion region) {
        // An empty region would lift the mask: a window that paints nothing keeps
        // only a pixel outside itself.
        if (region.isEmpty()) region = QRegion(-1, -1, 1, 1);
        if (!e.masked || window->mask() != region) window->setMask(region);
        e.masked = true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::UpdateRequest) return false;
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || !w->testAttribute(Qt::WA_TranslucentBackground)) return false;
        // A tray icon's window is embedded in the tray, which draws its background: cut to what
        // it painted when first shown (nothing, before its icon came), it shows no icon and
        // takes no click.
        if (w->inherits("QSystemTrayIconSys")) return false;
        if (type == QEvent::UpdateRequest) {
            // The window paints and sends its frame once this filter returns; the whole cut
            // follows it, in the same order on the server.
            const auto it = m_entries.find(w);
            if (it != m_entries.end() && it->afterPaint)
                QMetaObject::invokeMethod(
                    this, [this, window = QPointer<QWidget>(w)] { cutAfterPaint(window); },
                    Qt::QueuedConnection);
        } else if (type == QEvent::Show) {
            // Before the window is mapped, so its first frame is already cut.
            apply(w);
        } else if (w->isVisible()) {
            // The window's layout places its children after this filter: cut it
            // once they are in place (a hidden window is cut when it is shown).
            if (m_pending.contains(w)) return false;
            m_pending.append(w);
            if (m_pending.size() == 1)
                QMetaObject::invokeMethod(
                    this, [this] { applyPending(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void applyPending() {
        const auto pending = std::exchange(m_pending, {});
        for (const QPointer<QWidget>& w : pending)
            if (w && w->isVisible()) apply(w, true);
    }

    void cutAfterPaint(const QPointer<QWidget>& window) {
        if (!window) return;
        const auto it = m_entries.find(window);
        if (it == m_entries.end() || !it->afterPaint) return;
        const QRegion before = window->mask();
        setCut(window, *it, *std::exchange(it->afterPaint, std::nullopt));
        // Qt paints a window only inside its mask, so the frame just painted stopped at the smaller
        // cut, and a cut that grows paints nothing by itself: what it newly keeps would stay clear
        // (black without a compositor), a longer message cut off between black ends. Painted at
        // once, so that its pixels follow the shape to the server.
        if (const QRegion added = window->mask() - before; !added.isEmpty()) window->repaint(added);
    }

    QHash<QWidget*, Entry> m_entries;
    QList<QPointer<QWidget>> m_pending;
};

bool s_shaperInstalled = false;

}  // namespace

void WindowShape::install(QApplication& app) {
    if (s_shaperInstalled) return;
    s_shaperInstalled = true;
    app.installEventFilter(&Shaper::shared());
    auto* watch = new Platform::CompositorWatch(&Shaper::shared());
    QObject::connect(watch, &Platform::CompositorWatch::changed, &Shaper::shared(),
                     [](bool composited) { Shaper::shared().compositorChanged(composited); });
}

void WindowShape::setOutline(QWidget* window, Outline outline, Cut cut, Outline composited) {
    if (!window) return;
    Entry& e = Shaper::shared().entry(window);
    e.outline = std::move(outline);
    e.cut = cut;
    e.composited = std::move(composited);
    if (window->isVisible() || cut == Cut::always) Shaper::shared().apply(window, window->isVisible());
}

WindowShape::Outline WindowShape::roundedRect(const QWidget* window, double radius, const QMarginsF& inset) {
    QPointer<const QWidget> w = window;
    return [w, radius, inset] {
        return w ? Theme::continuousRect(QRectF(w->rect()).marginsRemoved(inset), radius) : QPainterPath();
    };
}

void WindowShape::refresh(QWidget* window) {
    if (!window || !window->isWindow()) return;
    Shaper& shaper = Shaper::shared();
    if (window->isVisible() || shaper.entry(window).cut == Cut::always)
        shaper.apply(window, window->isVisible());
}

void WindowShape::underlay(QPainter& painter, const QPainterPath& outline, const QColor& colour) {
    if (composited()) return;
    QColor opaque = colour;
    opaque.setAlpha(255);
    painter.save();
    painter.setClipRegion(regionOf(outline), Qt::IntersectClip);
    painter.fillRect(outline.boundingRect().toAlignedRect(), opaque);
    painter.restore();
}

bool WindowShape::composited() {
    if (s_override) return *s_override;
    return s_composited ? *s_composited : askComposited();
}

void WindowShape::setCompositedOverride(std::optional<bool> composited) { s_override = composited; }

QRegion WindowShape::paintedRegion(QWidget* window) {
    if (!window || window->size().isEmpty()) return {};
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Past the cut it has now: the shape may have grown.
    window->render(&image, QPoint(), QRegion(window->rect()), QWidget::DrawChildren | QWidget::IgnoreMask);
    // Pixels at least half covered: the edge a person sees of an antialiased outline.
    return QRegion(QBitmap::fromImage(image.createAlphaMask(Qt::ThresholdAlphaDither)));
}

}  // namespace quillmar
