#include "Features/Displays/SoftwareDimmer.h"
#include "Platform/WindowOpacity.h"

#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplayShared.h"
#include "Platform/Platform.h"
#include "Platform/X11/OverlayWindow.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDimmer, "com.quillmar.app.displays")

namespace quillmar {

// ---- ScreenCoverWindows

ScreenCoverWindows::ScreenCoverWindows() {
    for (int i = 0; i < 2; ++i) {
        auto* w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                                           Qt::X11BypassWindowManagerHint);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setObjectName(QStringLiteral("screenCover"));
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, Qt::black);
        w->setPalette(p);
        w->setGeometry(0, 0, 1, 1);
        // Above every window: on X11 raised at each show, on Wayland a layer surface no tile takes.
        Platform::OverlayWindow::makeOverlay(w);
        Platform::OverlayWindow::setInputRegion(w, QRegion());
        m_windows.push_back(w);
    }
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
    for (QWidget* w : m_windows) {
        w->hide();
        w->deleteLater();
    }
    m_windows.clear();
}

void ScreenCoverWindows::setOpacity(double opacity) {
    for (QWidget* w : m_windows) {
        Platform::WindowOpacity::set(w, opacity);
        // A layer surface of ours draws the opacity into its buffer, when it repaints.
        w->update();
    }
}

void ScreenCoverWindows::show() {
    for (QWidget* w : m_windows) {
        w->show();
        w->raise();
    }
}

// ---- SoftwareDimmer

SoftwareDimmer::SoftwareDimmer(DisplayPreferences& prefs) : m_prefs(prefs) {}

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
        if (dim != m_dims.end() && !dim->second.overlay) return false;
        std::optional<Platform::GammaTable> table = displays.gammaTable(display);
        if (!table || table->red.empty() || table->green.empty() || table->blue.empty()) return false;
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
        if (overlay) overlay->close();
        m_dims[display] = {f, key, nullptr};
        return;
    }
    if (existing != m_dims.end() && !existing->second.overlay) writeOriginal(display, existing->second.key);
    QScreen* screen = Platform::services().displays->canDimWithOverlay() ? screenFor(display) : nullptr;
    if (!screen) {
        qCInfo(lcDimmer, "No screen to dim for display %u", display);
        if (overlay) overlay->close();
        m_dims.erase(display);
        return;
    }
    if (!overlay) overlay = std::make_shared<ScreenCoverWindows>();
    overlay->cover(screen->geometry());
    overlay->setOpacity(1 - f);
    overlay->show();
    m_dims[display] = {f, key, overlay};
}

void SoftwareDimmer::restore(uint32_t display) {
    auto it = m_dims.find(display);
    if (it == m_dims.end()) return;
    Dim dim = it->second;
    m_dims.erase(it);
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
}

}  // namespace quillmar
