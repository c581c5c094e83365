#include "Features/Capture/CaptureSelector.h"

#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/Permissions.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/PermissionGuide.h"
#include "Features/Capture/Selector/SelectorView.h"
#include "Platform/DesktopSession.h"
#include "Platform/Platform.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/Workspace/Workspace.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillmar {
namespace {

/// How often, and at most how long, a live capture asks whether the overlays have left the screen.
constexpr int overlayPollMs = 4;
constexpr int overlayGoneLimitMs = 1000;
// How long uncovered windows get to draw themselves again when nothing composites.
constexpr int repaintSettleMs = 120;
/// The pointer patch is this square around the pointer, in points.
constexpr double cursorPatchSize = 72;

const QString selectorScreenFailure = QStringLiteral("Couldn't capture the screen");
const QString selectorWarningSymbol = QStringLiteral("exclamationmark.triangle");

/// `rect` grown outwards to whole points.
QRectF integralRect(const QRectF& rect) {
    const double x0 = std::floor(rect.left()), y0 = std::floor(rect.top());
    const double x1 = std::ceil(rect.right()), y1 = std::ceil(rect.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

/// A display or a rectangle of it, live, leaving this process's registered overlays out.
CaptureEngine::Result selectorLiveSnapshot(quint32 displayID, const std::optional<QRectF>& source,
                                           bool showsCursor) {
    std::vector<quint32> excluding;
    for (const auto& window : CaptureEngine::chromeWindows(CaptureEngine::content()))
        excluding.push_back(window.windowID);
    return CaptureEngine::snapshot(displayID, excluding, source, showsCursor);
}

}  // namespace

CaptureSelector& CaptureSelector::shared() {
    static CaptureSelector* s = new CaptureSelector;
    return *s;
}

CaptureSelector::CaptureSelector() = default;

CaptureSelector::~CaptureSelector() { closeOverlays(); }

bool CaptureSelector::isFrozen() const {
    // The desktop's still is all there is to capture from.
    if (m_fromDesktopStill) return true;
    // Scrolling and recording follow the live screen.
    return CaptureSettings::shared().freezeScreen.get() && m_mode != CaptureMode::scrolling &&
           m_mode != CaptureMode::record;
}

std::vector<SelectorView*> CaptureSelector::views() const {
    std::vector<SelectorView*> out;
    for (const SelectorScreen& s : m_screens)
        if (s.view) out.push_back(s.view);
    return out;
}

double CaptureSelector::mainScreenHeight() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0.0;
}

std::optional<QRectF> CaptureSelector::lastRegion(quint32 displayID) const {
    auto it = m_lastRegions.find(displayID);
    if (it == m_lastRegions.end()) return std::nullopt;
    return it->second;
}

void sayWhyNoStill(const Platform::CaptureImage& shot) {
    // Dismissed by the user in the desktop's own dialog: nothing to say.
    if (shot.error == Platform::CaptureErrorCode::permissionDenied) return;
    HUD::show(QStringLiteral("Couldn't capture the screen"), QStringLiteral("exclamationmark.triangle"),
              shot.message, HUD::Stay::failure);
}

void CaptureSelector::begin(Request request) {
    if (m_isActive || m_preparing || request.modes.empty()) return;
    Platform::ScreenCapture& capture = *Platform::services().screenCapture;
    // Where only the desktop reads the screen (a Wayland portal), the session selects from the
    // desktop's still, which the desktop's own dialog allows: no scrolling, which follows the
    // live screen. A recording's area is picked on the still and cut from the desktop's cast.
    if (!request.desktopStill && capture.asksDesktopForScreenshots()) {
        const bool casts = capture.recordsThroughDesktop();
        std::erase_if(request.modes, [casts](CaptureMode m) {
            return m == CaptureMode::scrolling || (m == CaptureMode::record && !casts);
        });
        if (request.modes.empty()) return;
        if (std::find(request.modes.begin(), request.modes.end(), request.initialMode) == request.modes.end())
            request.initialMode = request.modes.front();
        m_preparing = true;
        capture.requestScreenshot([this, request](Platform::CaptureImage shot) mutable {
            m_preparing = false;
            if (!shot.ok()) return sayWhyNoStill(shot);
            request.desktopStill = std::move(shot);
            begin(std::move(request));
        });
        return;
    }
    // A still from the desktop was allowed by the desktop's own dialog.
    if (!request.desktopStill && !Permissions::screenRecordingAllowed(false)) {
        PermissionGuide::shared().show(PermissionGuide::Kind::screenRecording, false);
        return;
    }
    m_preparing = true;
    QTimer::singleShot(0, this,
                       [this, request = std::move(request)]() mutable { prepare(std::move(request)); });
}

void CaptureSelector::prepare(Request request) {
    const bool fromStill = request.desktopStill.has_value();
    const Platform::ShareableContent content =
        fromStill ? Platform::ShareableContent{Platform::services().screenCapture->displays(), {}}
                  : CaptureEngine::content();
    std::vector<quint32> excluding;
    for (const auto& window : CaptureEngine::chromeWindows(content)) excluding.push_back(window.windowID);

    // Every display is photographed before any overlay shows, whatever the mode.
    std::vector<SelectorScreen> screens;
    QRect all;
    for (const auto& display : content.displays) all |= display.frame;
    for (const auto& display : content.displays) {
        SelectorScreen entry{display, std::nullopt, display.scale, {}};
        if (fromStill) {
            entry.snapshot = Platform::partOfDesktopStill(*request.desktopStill, display.frame, all);
            entry.scale = request.desktopStill->scale;
        } else if (auto shot = CaptureEngine::snapshot(display.displayID, excluding, std::nullopt, false)) {
            entry.snapshot = shot.snapshot->image;
            entry.scale = shot.snapshot->scale;
        }
        screens.push_back(std::move(entry));
    }
    if (screens.empty()) {
        HUD::show(selectorScreenFailure, selectorWarningSymbol);
        m_preparing = false;
        return;
    }
    const QPoint pointer = QCursor::pos();
    int active = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].display.frame.contains(pointer)) {
            active = int(i);
            break;
        }
    }

    m_cursorPatch.reset();
    if (CaptureSettings::shared().includeCursor.get() && !fromStill) {
        const SelectorScreen& entry = screens[size_t(active)];
        const QRectF frame = entry.display.frame;
        const QPointF at = QPointF(pointer) - frame.topLeft();
        const QRectF patch = integralRect(
            ScreenGeometry::keep(QRectF(at.x() - cursorPatchSize / 2, at.y() - cursorPatchSize / 2,
                                        cursorPatchSize, cursorPatchSize),
                                 QRectF(0, 0, frame.width(), frame.height())));
        if (auto shot = CaptureEngine::snapshot(entry.display.displayID, excluding, patch, true)) {
            const double s = shot.snapshot->scale;
            m_cursorPatch =
                CursorPatch{active, shot.snapshot->image,
                            QPoint(int(std::lround(patch.x() * s)), int(std::lround(patch.y() * s)))};
        }
    }

    m_contentWindows.clear();
    for (const auto& window : content.windows) m_contentWindows.insert(window.windowID);
    // Where the desktop hands over only a still, no window of another program can be picked out.
    m_windows = fromStill ? std::vector<ScreenWindow>{} : CaptureEngine::windows();
    m_fromDesktopStill = fromStill;
    m_windowsUnavailable = fromStill ? Platform::DesktopSession::windowCaptureUnavailableReason() : QString();
    m_request = std::move(request);
    m_modes = m_request->modes;
    const bool offered = std::find(m_modes.begin(), m_modes.end(), m_request->initialMode) != m_modes.end();
    m_mode = offered ? m_request->initialMode : m_modes.front();
    m_screens = std::move(screens);
    m_activeIndex = active;
    m_hoveredWindow.reset();
    m_isActive = true;
    // A Wayland compositor places an app's windows itself: only a full-screen one covers a display.
    const bool placedByDesktop = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    for (size_t i = 0; i < m_screens.size(); ++i) {
        auto* view = new SelectorView(*this, int(i), m_screens[i]);
        m_screens[i].view = view;
        if (placedByDesktop) {
            for (QScreen* screen : QGuiApplication::screens())
                if (screen->geometry() == m_screens[i].display.frame) view->setScreen(screen);
            view->showFullScreen();
        } else {
            view->show();
        }
        view->raise();
        // Every later capture leaves the overlay out.
        CaptureChrome::add(view);
    }
    if (SelectorView* view = m_screens[size_t(m_activeIndex)].view) view->takeKeyboard();
    for (SelectorView* view : views()) view->refresh();
    m_preparing = false;
    Q_EMIT activeChanged(true);
    Q_EMIT modeChanged(m_mode);
}

void CaptureSelector::select(CaptureMode mode) {
    if (mode == m_mode || std::find(m_modes.begin(), m_modes.end(), mode) == m_modes.end()) return;
    m_mode = mode;
    // A session offering a single mode never changes the remembered one.
    if (m_modes.size() >= 2) CaptureSettings::shared().setLastMode(mode);
    m_hoveredWindow.reset();
    for (SelectorView* view : views()) view->modeDidChange();
    Q_EMIT modeChanged(mode);
}

void CaptureSelector::selectNext() {
    auto it = std::find(m_modes.begin(), m_modes.end(), m_mode);
    if (it == m_modes.end()) return;
    const size_t position = size_t(it - m_modes.begin());
    select(m_modes[(position + 1) % m_modes.size()]);
}

void CaptureSelector::activate(int index) {
    if (index == m_activeIndex || index < 0 || index >= int(m_screens.size())) return;
    m_activeIndex = index;
    if (SelectorView* view = m_screens[size_t(index)].view) view->takeKeyboard();
    for (SelectorView* view : views()) {
        if (view->index() != m_activeIndex) view->setHasPointer(false);
        view->refresh();
    }
}

void CaptureSelector::updateHover(std::optional<QPointF> point) {
    std::optional<ScreenWindow> hovered;
    if (point) {
        for (const ScreenWindow& window : m_windows) {
            if (window.frame.contains(*point)) {
                hovered = window;
                break;
            }
        }
    }
    if (hovered == m_hoveredWindow) return;
    m_hoveredWindow = std::move(hovered);
    for (SelectorView* view : views()) view->refresh();
}

QIcon CaptureSelector::icon(qint32 pid) {
    if (auto it = m_appIcons.find(pid); it != m_appIcons.end()) return it->second;
    auto& workspace = *Platform::services().workspace;
    for (const Platform::AppRef& app : workspace.runningApplications()) {
        if (app && app->processIdentifier() == pid) {
            const QIcon icon = workspace.icon(app);
            m_appIcons[pid] = icon;
            return icon;
        }
    }
    return {};
}

void CaptureSelector::finish(const SelectorOutcome& outcome) {
    closeOverlays();
    deliver(outcome);
}

void CaptureSelector::closeOverlays() {
    if (!m_isActive) return;
    m_isActive = false;
    m_closedOverlays.clear();
    for (SelectorScreen& s : m_screens) {
        if (!s.view) continue;
        CaptureChrome::remove(s.view);
        if (s.view->windowHandle()) m_closedOverlays.push_back(quint64(s.view->winId()));
        s.view->releaseKeyboard();
        s.view->hide();
        s.view->deleteLater();
        s.view = nullptr;
    }
    m_screens.clear();
    m_windows.clear();
    m_appIcons.clear();
    m_cursorPatch.reset();
    m_hoveredWindow.reset();
    m_fromDesktopStill = false;
    m_windowsUnavailable.clear();
    Q_EMIT activeChanged(false);
}

void CaptureSelector::deliver(const SelectorOutcome& outcome) {
    auto request = std::exchange(m_request, std::nullopt);
    m_contentWindows.clear();
    if (request && request->handler) request->handler(outcome);
}

CaptureSelector::Handler CaptureSelector::detachRequest() {
    closeOverlays();
    auto request = std::exchange(m_request, std::nullopt);
    m_contentWindows.clear();
    // A handler that is never set still ends the capture quietly.
    if (!request || !request->handler) return [](const SelectorOutcome&) {};
    return std::move(request->handler);
}

void CaptureSelector::whenOverlaysGone(std::vector<quint64> windows, std::function<void()> capture) {
    ++m_pendingCaptures;
    auto* poll = new QTimer(this);
    poll->setInterval(overlayPollMs);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto settleFrom = std::make_shared<qint64>(-1);
    auto step = [this, poll, clock, settleFrom, windows = std::move(windows), capture = std::move(capture)] {
        auto& server = *Platform::services().windowServer;
        const bool shown = std::any_of(windows.begin(), windows.end(),
                                       [&](quint64 id) { return server.isMapped(id).value_or(false); });
        // Past the limit the capture goes ahead: the user asked for a picture, and the
        // overlays are no longer registered as this process's chrome.
        if (shown && clock->elapsed() < overlayGoneLimitMs) return;
        // Without a compositor the windows that were under the overlays draw that
        // part again themselves once it is uncovered: give them a moment to.
        if (!shown && !server.showsTranslucentWindows()) {
            if (*settleFrom < 0) *settleFrom = clock->elapsed();
            if (clock->elapsed() - *settleFrom < repaintSettleMs) return;
        }
        poll->stop();
        poll->deleteLater();
        --m_pendingCaptures;
        capture();
    };
    connect(poll, &QTimer::timeout, this, step);
    // The first check waits one turn of the event loop, so the hide requests have gone out.
    poll->start();
}

std::optional<QString> CaptureSelector::frontmostAppName() const {
    const Platform::AppRef last = FrontmostApp::shared().last();
    if (!last) return std::nullopt;
    return last->localizedName();
}

void CaptureSelector::captureArea(const QRectF& rect, int index) {
    if (index < 0 || index >= int(m_screens.size())) return;
    const SelectorScreen entry = m_screens[size_t(index)];
    const CaptureMode mode = m_mode;
    const std::optional<QString> app = frontmostAppName();
    const double height = entry.display.frame.height();
    // Remembered first, so that a capture that fails still leaves the area to repeat.
    rememberRegion(rect, entry.display.displayID);

    if (isFrozen() && entry.snapshot) {
        const QRect pixels = ScreenGeometry::pixelRect(rect, height, entry.scale);
        auto crop = ImageEffects::copy(*entry.snapshot, pixels);
        if (!crop) return finish(SelectorOutcome::cancelled());
        if (mode == CaptureMode::text) return finish(SelectorOutcome::text(*crop));
        if (mode == CaptureMode::area && m_cursorPatch && m_cursorPatch->screen == index &&
            QRect(m_cursorPatch->origin, m_cursorPatch->image.size()).intersects(pixels)) {
            if (auto withPointer = ImageEffects::composite(m_cursorPatch->image, *crop,
                                                           m_cursorPatch->origin - pixels.topLeft()))
                crop = std::move(withPointer);
        }
        return finish(SelectorOutcome::captured(*crop, entry.scale, CaptureMode::area, app));
    }

    // Live: the overlays leave the screen first, then the display is photographed.
    const QRectF source(rect.x(), height - (rect.y() + rect.height()), rect.width(), rect.height());
    const bool showsCursor = mode == CaptureMode::area && CaptureSettings::shared().includeCursor.get();
    const quint32 displayID = entry.display.displayID;
    Handler handler = detachRequest();
    whenOverlaysGone(m_closedOverlays, [displayID, source, showsCursor, mode, app, handler] {
        auto shot = selectorLiveSnapshot(displayID, source, showsCursor);
        if (!shot) {
            HUD::show(selectorScreenFailure, selectorWarningSymbol);
            return handler(SelectorOutcome::cancelled());
        }
        handler(mode == CaptureMode::text
                    ? SelectorOutcome::text(shot.snapshot->image)
                    : SelectorOutcome::captured(shot.snapshot->image, shot.snapshot->scale, CaptureMode::area,
                                                app));
    });
}

void CaptureSelector::captureWindow(ScreenWindow window) {
    // Taken by value: the caller often passes the hovered window, which closing the overlays clears.
    const bool known = m_contentWindows.count(window.id) > 0;
    const bool shadow = CaptureSettings::shared().includeShadow.get();
    Handler handler = detachRequest();
    if (!known) {
        HUD::show(QStringLiteral("That window closed"), QStringLiteral("macwindow"));
        return handler(SelectorOutcome::cancelled());
    }
    auto capture = [window, shadow, handler] {
        auto shot = CaptureEngine::capture(window.id);
        if (!shot) {
            HUD::show(QStringLiteral("Couldn't capture that window"), selectorWarningSymbol);
            return handler(SelectorOutcome::cancelled());
        }
        QImage image = shot.snapshot->image;
        if (shadow) {
            if (auto shadowed = ImageEffects::windowShadow(image, shot.snapshot->scale)) image = *shadowed;
        }
        handler(SelectorOutcome::captured(image, shot.snapshot->scale, CaptureMode::window, window.appName));
    };
    // A window read from its own pixels needs no wait; one read from the screen does.
    std::vector<quint64> overlays;
    if (!Platform::services().screenCapture->capturesCoveredWindows()) overlays = m_closedOverlays;
    whenOverlaysGone(std::move(overlays), std::move(capture));
}

void CaptureSelector::captureScreen(int index) {
    if (index < 0 || index >= int(m_screens.size())) return;
    const SelectorScreen entry = m_screens[size_t(index)];
    const std::optional<QString> app = frontmostAppName();
    if (isFrozen() && entry.snapshot) {
        QImage image = *entry.snapshot;
        if (m_cursorPatch && m_cursorPatch->screen == index &&
            QRect(m_cursorPatch->origin, m_cursorPatch->image.size()).intersects(image.rect())) {
            if (auto withPointer =
                    ImageEffects::composite(m_cursorPatch->image, image, m_cursorPatch->origin))
                image = std::move(*withPointer);
        }
        return finish(SelectorOutcome::captured(image, entry.scale, CaptureMode::screen, app));
    }
    const bool showsCursor = CaptureSettings::shared().includeCursor.get();
    const quint32 displayID = entry.display.displayID;
    Handler handler = detachRequest();
    whenOverlaysGone(m_closedOverlays, [displayID, showsCursor, app, handler] {
        auto shot = selectorLiveSnapshot(displayID, std::nullopt, showsCursor);
        if (!shot) {
            HUD::show(selectorScreenFailure, selectorWarningSymbol);
            return handler(SelectorOutcome::cancelled());
        }
        handler(
            SelectorOutcome::captured(shot.snapshot->image, shot.snapshot->scale, CaptureMode::screen, app));
    });
}

void CaptureSelector::pickColor(const QPoint& pixel, int index) {
    if (index < 0 || index >= int(m_screens.size())) return;
    const SelectorScreen& entry = m_screens[size_t(index)];
    if (!entry.snapshot) return finish(SelectorOutcome::cancelled());
    auto color = ImageEffects::color(pixel, *entry.snapshot);
    if (!color) return finish(SelectorOutcome::cancelled());
    finish(
        SelectorOutcome::picked(ColorPicker::Sample::make(color->redF(), color->greenF(), color->blueF())));
}

void CaptureSelector::startScrolling(const QRectF& rect, int index) {
    if (index < 0 || index >= int(m_screens.size())) return;
    const SelectorScreen& entry = m_screens[size_t(index)];
    const double height = entry.display.frame.height();
    const QRectF topLeft =
        integralRect(QRectF(rect.x(), height - (rect.y() + rect.height()), rect.width(), rect.height()));
    finish(SelectorOutcome::scrolling(ScrollTarget{entry.display.displayID, entry.display, topLeft}));
}

}  // namespace quillmar
