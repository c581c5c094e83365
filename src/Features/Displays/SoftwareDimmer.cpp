#include "Features/Displays/SoftwareDimmer.h"
#include "Platform/WindowOpacity.h"

#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplayShared.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCapture/ScreenCapture.h"
#include "Platform/X11/OverlayWindow.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDimmer, "com.quillmar.app.displays")

namespace quillmar {
namespace {

/// Black at the cover's alpha, drawn by the window itself.
class CoverWindow : public QWidget {
public:
    using QWidget::QWidget;
    void setAlpha(double alpha) {
        m_alpha = alpha;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(event->rect(), QColor::fromRgbF(0, 0, 0, float(m_alpha)));
    }

private:
    double m_alpha = 1;
};

}  // namespace

// ---- ScreenCoverWindows

QWidget* ScreenCoverWindows::makeWindow() {
    auto* w = new CoverWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                                           Qt::X11BypassWindowManagerHint);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setObjectName(QStringLiteral("screenCover"));
    Platform::setTintsScreen(w);
    // The dim is the alpha of the window's own black, not a window opacity: a compositor that
    // draws shadows draws one under a translucent window of one colour, but none under one with
    // an alpha channel, and that shadow darkened the screen far below the factor.
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setAlpha(m_opacity);
    w->setGeometry(0, 0, 1, 1);
    // Above every window: on X11 raised at each show, on Wayland a layer surface no tile takes.
    Platform::OverlayWindow::makeOverlay(w);
    Platform::OverlayWindow::setInputRegion(w, QRegion());
    return w;
}

ScreenCoverWindows::ScreenCoverWindows() {
    m_settle.setInterval(kSettleTick);
    QObject::connect(&m_settle, &QTimer::timeout, [this] { settleTick(); });
    for (int i = 0; i < 2; ++i) m_windows.push_back(makeWindow());
}

ScreenCoverWindows::~ScreenCoverWindows() { close(); }

void ScreenCoverWindows::cover(const QRect& rect) {
    if (rect == m_frame) return;
    m_frame = rect;
    const int half = rect.height() / 2;
    if (!m_windows.empty())
        m_windows.front()->setGeometry(rect.x(), rect.y(), rect.width(), rect.height() - half);
    if (m_windows.size() > 1)
        m_windows.back()->setGeometry(rect.x(), rect.y() + rect.height() - half, rect.width(), half);
}

void ScreenCoverWindows::close() {
    m_settle.stop();
    for (QWidget* w : m_windows) {
        // Unmarked, so that a sampler that lifted it does not show it again before it goes.
        Platform::setTintsScreen(w, false);
        w->hide();
        w->deleteLater();
    }
    m_windows.clear();
}

void ScreenCoverWindows::setOpacity(double opacity) {
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    for (QWidget* w : m_windows) static_cast<CoverWindow*>(w)->setAlpha(m_opacity);
}

bool ScreenCoverWindows::isExposed() const {
    if (m_windows.empty()) return false;
    return std::all_of(m_windows.begin(), m_windows.end(), [](QWidget* w) {
        return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
    });
}

void ScreenCoverWindows::show() {
    for (QWidget* w : m_windows) {
        w->show();
        w->raise();
    }
    if (!m_settled && !m_settle.isActive() && !m_windows.empty()) m_settle.start();
}

void ScreenCoverWindows::settleTick() {
    m_exposedTicks = isExposed() ? m_exposedTicks + 1 : 0;
    // A compositor that draws shadows can take a window with an alpha channel, met just after it
    // was made, for one without and keep a shadow under it, darkening the screen far below the
    // factor; a change of the window's opacity once it has shown a while (a compositor that has
    // only just started takes its time) makes it judge the window anew.
    if (m_exposedTicks == kJudgeAgainAfter && QGuiApplication::platformName() == QLatin1String("xcb"))
        for (QWidget* w : m_windows) {
            w->setWindowOpacity(0.99);
            w->setWindowOpacity(1);
        }
    // Drawn for sure after a few exposed checks; never later than the cap, so that a cover that
    // never shows cannot hold back its users.
    if (m_exposedTicks >= kSettleFrames || ++m_settleTicks >= kSettleCap) {
        m_settled = true;
        m_settle.stop();
    }
}

// ---- SoftwareDimmer

SoftwareDimmer::SoftwareDimmer(DisplayPreferences& prefs) : m_prefs(prefs) {
    m_pendingCheck.setInterval(ScreenCoverWindows::kSettleTick);
    QObject::connect(&m_pendingCheck, &QTimer::timeout, [this] { checkPendingCurves(); });
}

SoftwareDimmer::~SoftwareDimmer() = default;

SoftwareDimmer& SoftwareDimmer::shared() { return DisplayShared::get().dimmer(); }

Platform::GammaTable SoftwareDimmer::scaled(const Platform::GammaTable& table, double factor) {
    if (factor >= 1) return table;
    const float f = float(std::max(factor, 0.0));
    Platform::GammaTable out = table;
    for (auto* channel : {&out.red, &out.green, &out.blue}) {
        for (float& v : *channel) v *= f;
    }
    return out;
}

QScreen* SoftwareDimmer::screenFor(uint32_t display) const {
    auto& displays = *Platform::services().displays;
    if (QScreen* s = displays.screen(display)) return s;
    for (const Platform::DisplayDescription& d : displays.displays()) {
        if (d.id == display && d.mirrorOf != 0) return displays.screen(d.mirrorOf);
    }
    return nullptr;
}

bool SoftwareDimmer::canDim(uint32_t display) const {
    auto& displays = *Platform::services().displays;
    if (std::optional<Platform::GammaTable> table = displays.gammaTable(display);
        table && !table->red.empty())
        return true;
    return displays.canDimWithOverlay() && screenFor(display);
}

bool SoftwareDimmer::applyCurve(double factor, uint32_t display, const QString& key) {
    auto& displays = *Platform::services().displays;
    auto it = m_originals.find(key);
    if (it == m_originals.end()) {
        // Reading while our own dim is applied would save the dimmed table as the original.
        auto dim = m_dims.find(display);
        if ((dim != m_dims.end() && !dim->second.overlay) || m_pendingCurves.count(display)) return false;
        std::optional<Platform::GammaTable> table = displays.gammaTable(display);
        if (!table || table->red.empty() || table->green.empty() || table->blue.empty()) return false;
        // Kept as the display's own, a black table would be written back black at the end of
        // the dim (a server that never set its ramp reads all zero): the straight one stands for it.
        if (table->isDark()) {
            qCInfo(lcDimmer, "The gamma table of display %u reads black; dimming from a straight one",
                   display);
            table = Platform::GammaTable::identity(int(table->red.size()));
        }
        it = m_originals.emplace(key, *table).first;
    }
    return displays.setGammaTable(display, scaled(it->second, factor));
}

void SoftwareDimmer::writeOriginal(uint32_t display, const QString& key) {
    auto& displays = *Platform::services().displays;
    auto it = m_originals.find(key);
    if (it != m_originals.end() && displays.setGammaTable(display, it->second)) return;
    displays.restoreColorSettings();
}

void SoftwareDimmer::set(double factor, uint32_t display, const QString& key) {
    if (factor >= 0.999) {
        restore(display);
        return;
    }
    const double f = std::max(factor, 0.1);
    auto existing = m_dims.find(display);
    std::shared_ptr<ScreenCoverWindows> overlay =
        existing != m_dims.end() ? existing->second.overlay : std::shared_ptr<ScreenCoverWindows>();
    // Without a compositor nothing blends a cover, so the curve dims whatever the style says.
    const bool overlayStyle = m_prefs.dimmingStyleValue() == DisplayPreferences::DimmingStyle::overlay &&
                              Platform::services().displays->canDimWithOverlay();
    if (!overlayStyle && applyCurve(f, display, key)) {
        // The scaled table is written over whatever table still waited to go back.
        m_pendingCurves.erase(display);
        if (overlay) overlay->close();
        m_dims[display] = {f, key, nullptr};
        return;
    }
    const bool curveDim = existing != m_dims.end() && !existing->second.overlay;
    const QString curveKey = curveDim ? existing->second.key : QString();
    QScreen* screen = Platform::services().displays->canDimWithOverlay() ? screenFor(display) : nullptr;
    if (!screen) {
        qCInfo(lcDimmer, "No screen to dim for display %u", display);
        finishPendingCurve(display);
        if (curveDim) writeOriginal(display, curveKey);
        if (overlay) overlay->close();
        m_dims.erase(display);
        return;
    }
    if (!overlay) overlay = std::make_shared<ScreenCoverWindows>();
    overlay->cover(screen->geometry());
    overlay->setOpacity(1 - f);
    overlay->show();
    m_dims[display] = {f, key, overlay};
    // The curve goes back only once the cover is drawn: the other way round the screen
    // flashes at full brightness in between.
    if (curveDim) {
        m_pendingCurves[display] = curveKey;
        if (!m_pendingCheck.isActive()) m_pendingCheck.start();
    }
}

void SoftwareDimmer::finishPendingCurve(uint32_t display) {
    auto it = m_pendingCurves.find(display);
    if (it == m_pendingCurves.end()) return;
    const QString key = it->second;
    m_pendingCurves.erase(it);
    writeOriginal(display, key);
}

void SoftwareDimmer::checkPendingCurves() {
    std::vector<uint32_t> done;
    for (auto& [id, pending] : m_pendingCurves) {
        auto dim = m_dims.find(id);
        const bool settled = dim != m_dims.end() && dim->second.overlay && dim->second.overlay->isSettled();
        if (settled || dim == m_dims.end() || !dim->second.overlay) done.push_back(id);
    }
    for (uint32_t id : done) finishPendingCurve(id);
    if (m_pendingCurves.empty()) m_pendingCheck.stop();
}

void SoftwareDimmer::restore(uint32_t display) {
    auto it = m_dims.find(display);
    if (it == m_dims.end()) return;
    Dim dim = it->second;
    m_dims.erase(it);
    finishPendingCurve(display);
    if (dim.overlay)
        dim.overlay->close();
    else
        writeOriginal(display, dim.key);
}

void SoftwareDimmer::restoreAll() {
    std::vector<uint32_t> ids;
    for (const auto& [id, dim] : m_dims) ids.push_back(id);
    for (uint32_t id : ids) restore(id);
}

void SoftwareDimmer::reapply() {
    const std::map<uint32_t, Dim> dims = m_dims;
    for (const auto& [id, dim] : dims) {
        if (dim.overlay && m_prefs.dimmingStyleValue() == DisplayPreferences::DimmingStyle::overlay &&
            Platform::services().displays->canDimWithOverlay()) {
            if (QScreen* screen = screenFor(id)) dim.overlay->cover(screen->geometry());
        } else {
            set(dim.factor, id, dim.key);
        }
    }
    if (m_originals.size() <= 24) return;
    for (auto it = m_originals.begin(); it != m_originals.end();) {
        const bool inUse = std::any_of(m_dims.begin(), m_dims.end(),
                                       [&it](const auto& entry) { return entry.second.key == it->first; });
        it = inUse ? std::next(it) : m_originals.erase(it);
    }
}

void SoftwareDimmer::forget(uint32_t display) {
    auto it = m_dims.find(display);
    if (it == m_dims.end()) return;
    if (it->second.overlay) it->second.overlay->close();
    m_dims.erase(it);
    m_pendingCurves.erase(display);
}

}  // namespace quillmar
