#include "Platform/ScreenCapture/HostScreenCapture.h"

#include "Platform/DesktopSession.h"
#include "Platform/ScreenCapture/HostCaptureStream.h"
#include "Platform/Wayland/PipeWireCaptureStream.h"
#include "Platform/Wayland/PortalScreenCast.h"
#include "Platform/Wayland/PortalScreenshot.h"
#include "Platform/Wayland/WaylandDesktop.h"
#include "Platform/Wayland/WaylandLayerSurface.h"
#include "Platform/WindowServer/WindowServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quillmar::Platform {

HostScreenCapture::HostScreenCapture(std::shared_ptr<WindowServer> windows) : m_windows(std::move(windows)) {}

HostScreenCapture::~HostScreenCapture() = default;

std::vector<CaptureDisplay> HostScreenCapture::displays() {
    std::vector<CaptureDisplay> out;
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* s = screens[i];
        // Qt lists the primary screen first; its position is the display's identity for this run.
        out.push_back({quint32(i + 1), s->name(), s->geometry(), s->devicePixelRatio()});
    }
    return out;
}

std::optional<DisplaySnapshot> HostScreenCapture::snapshot(quint32 displayID) {
    const auto screens = QGuiApplication::screens();
    const int index = int(displayID) - 1;
    if (index < 0 || index >= screens.size()) return std::nullopt;
    QScreen* screen = screens[index];
    // WORKAROUND: grabbing window 0 is the whole X11 root window cut to this screen;
    // window systems that refuse grabs hand back a null picture.
    const QPixmap grab = screen->grabWindow(0);
    if (grab.isNull()) return std::nullopt;
    QImage image = grab.toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    const double scale =
        screen->geometry().width() > 0 ? double(image.width()) / screen->geometry().width() : 1;
    return DisplaySnapshot{image, scale};
}

ShareableContent HostScreenCapture::content() {
    ShareableContent out{displays(), {}};
    if (!m_windows) return out;
    const qint64 self = QCoreApplication::applicationPid();
    std::vector<quint32> kept;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->testAttribute(Qt::WA_WState_Created) && keptInRecordings(w))
            kept.push_back(quint32(w->winId()));
    for (const WindowInfo& w : m_windows->list(true)) {
        CaptureWindowInfo info;
        info.windowID = w.id;
        info.frame = w.bounds;
        info.pid = w.pid;
        // A window that names no process (Tk's) is named by its window class, as the
        // switcher names it; the running applications name the rest.
        if (w.pid == 0) info.appName = w.windowClass;
        info.title = w.title.value_or(QString());
        info.layer = w.layer;
        info.alpha = w.alpha;
        info.ownedByThisProcess = w.pid == self;
        info.keptInRecordings =
            info.ownedByThisProcess && std::find(kept.begin(), kept.end(), info.windowID) != kept.end();
        out.windows.push_back(std::move(info));
    }
    return out;
}

CaptureImage HostScreenCapture::captureDisplay(quint32 displayID, const std::vector<quint32>& excluding,
                                               const std::optional<QRectF>& sourceRect, bool showsCursor) {
    const auto screens = QGuiApplication::screens();
    const int index = int(displayID) - 1;
    if (index < 0 || index >= screens.size())
        return CaptureImage::failure(CaptureErrorCode::targetGone,
                                     QCoreApplication::translate("Capture", "That display is gone"));
    QScreen* screen = screens[index];
    // Our own overlays leave the screen first; the capture waits until the
    // server has unmapped them rather than for a fixed time.
    std::vector<QPointer<QWidget>> hidden;
    std::vector<quint32> hiddenNumbers;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->testAttribute(Qt::WA_WState_Created)) continue;
        const auto number = quint32(w->winId());
        if (std::find(excluding.begin(), excluding.end(), number) == excluding.end()) continue;
        hidden.emplace_back(w);
        hiddenNumbers.push_back(number);
        w->hide();
    }
    if (!hiddenNumbers.empty()) {
        x11WaitUnmapped(hiddenNumbers, 500);
        // Unmapped is not yet off the screen: the window manager takes their frames away and
        // the windows beneath draw that part again (this process's own among them, from its
        // event loop), or the compositor does on its next frame.
        const bool composited = m_windows && m_windows->showsTranslucentWindows();
        x11LetUncoveredRedraw(composited ? 50 : 120);
    }
    const QRect geometry = screen->geometry();
    const double scale = screen->devicePixelRatio();
    QRect area(0, 0, geometry.width(), geometry.height());
    if (sourceRect) {
        area = QRect(
            QPoint(int(std::lround(sourceRect->left())), int(std::lround(sourceRect->top()))),
            QPoint(int(std::lround(sourceRect->right())) - 1, int(std::lround(sourceRect->bottom())) - 1));
        area.setWidth(std::max(1, area.width()));
        area.setHeight(std::max(1, area.height()));
    }
    // WORKAROUND: window 0 is the whole root window; Qt cuts it to this screen's area.
    const QPixmap grab = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    for (const auto& w : hidden)
        if (w) w->show();
    if (grab.isNull())
        return CaptureImage::failure(
            CaptureErrorCode::permissionDenied,
            QCoreApplication::translate("Capture", "This desktop does not allow screen capture"));
    CaptureImage out;
    out.image = grab.toImage().convertToFormat(QImage::Format_RGB32);
    out.image.setDevicePixelRatio(1);
    out.scale = geometry.width() > 0 && !sourceRect ? double(out.image.width()) / geometry.width() : scale;
    if (showsCursor) {
        if (auto pointer = x11PointerImage()) {
            QPainter painter(&out.image);
            const QPointF at = (QPointF(pointer->origin) - geometry.topLeft() - area.topLeft()) * out.scale;
            painter.drawImage(QRectF(at, QSizeF(pointer->image.size()) * out.scale), pointer->image);
        }
    }
    return out;
}

bool HostScreenCapture::asksDesktopForScreenshots() const {
    if (!DesktopSession::isWayland()) return false;
    // A portal that did not list its interfaces in time may still take them: asked, it says.
    const WaylandDesktop& desktop = WaylandDesktop::current();
    return desktop.hasPortal(QStringLiteral("Screenshot")) || desktop.portalSilent;
}

bool HostScreenCapture::recordsThroughDesktop() const {
    if (!DesktopSession::isWayland()) return false;
    const WaylandDesktop& desktop = WaylandDesktop::current();
    return desktop.hasPortal(QStringLiteral("ScreenCast")) || desktop.portalSilent;
}

bool HostScreenCapture::desktopFailedLastRecording() const {
    return recordsThroughDesktop() && PortalScreenCast::desktopFailedLastCast();
}

void HostScreenCapture::requestScreenshot(std::function<void(CaptureImage)> done) {
    if (!asksDesktopForScreenshots()) return ScreenCapture::requestScreenshot(std::move(done));
    PortalScreenshot::take([done = std::move(done)](const PortalScreenshot::Result& result) {
        if (result.image.isNull())
            return done(CaptureImage::failure(
                result.cancelled ? CaptureErrorCode::permissionDenied : CaptureErrorCode::failed,
                result.error));
        CaptureImage out;
        out.image = result.image.convertToFormat(QImage::Format_RGB32);
        out.image.setDevicePixelRatio(1);
        // The portal's picture spans every screen: its pixels per point are the screens' own.
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QRect desktop = primary ? primary->virtualGeometry() : QRect();
        out.scale = desktop.width() > 0 ? double(out.image.width()) / desktop.width() : 1;
        done(std::move(out));
    });
}

CaptureImage HostScreenCapture::captureWindow(quint32 windowID) {
    if (!m_windows)
        return CaptureImage::failure(
            CaptureErrorCode::unavailable,
            QCoreApplication::translate("Capture", "Windows cannot be captured on this desktop"));
    const auto info = m_windows->info(windowID);
    if (!info)
        return CaptureImage::failure(CaptureErrorCode::targetGone,
                                     QCoreApplication::translate("Capture", "That window closed"));
    std::optional<QImage> image = m_windows->captureWindow(windowID, true);
    if (!image || image->isNull())
        return CaptureImage::failure(CaptureErrorCode::failed,
                                     QCoreApplication::translate("Capture", "The window could not be read"));
    // The window server's image is the whole frame the window manager drew; the
    // window record (and so the selector's outline) is the client area, so is the picture.
    const QRectF frame = info->frame();
    const double scale = frame.width() > 0 ? std::max(1.0, std::round(image->width() / frame.width())) : 1;
    const QRect client =
        QRectF((info->bounds.topLeft() - frame.topLeft()) * scale, info->bounds.size() * scale)
            .toAlignedRect()
            .intersected(image->rect());
    if (client.isEmpty())
        return CaptureImage::failure(CaptureErrorCode::failed,
                                     QCoreApplication::translate("Capture", "The window could not be read"));
    CaptureImage out;
    out.image = client == image->rect() ? std::move(*image) : image->copy(client);
    out.scale = scale;
    return out;
}

bool HostScreenCapture::capturesCoveredWindows() const { return m_windows && x11HasComposite(); }

QString HostScreenCapture::windowCaptureUnavailableReason() const {
    // A window's pixels come from the X window list; a Wayland desktop gives an app none.
    return !m_windows && DesktopSession::isWayland() ? DesktopSession::windowCaptureUnavailableReason()
                                                     : QString();
}

std::unique_ptr<CaptureStream> HostScreenCapture::makeStream(const StreamFilter& filter,
                                                             const StreamConfiguration& configuration,
                                                             std::shared_ptr<StreamOutput> output,
                                                             StreamError* error) {
    auto fail = [error](StreamError::Code code, const char* text) -> std::unique_ptr<CaptureStream> {
        if (error) *error = {code, QCoreApplication::translate("Capture", text)};
        return nullptr;
    };
    if (recordsThroughDesktop()) {
        if (filter.kind == StreamFilter::Kind::window)
            return fail(StreamError::Code::unavailable,
                        "This desktop does not let an app record a single window");
        const auto screens = QGuiApplication::screens();
        const int index = int(filter.displayID) - 1;
        if (index < 0 || index >= screens.size())
            return fail(StreamError::Code::targetGone, "That display is gone");
        return std::make_unique<PipeWireCaptureStream>(screens[index]->geometry(), configuration,
                                                       std::move(output));
    }
    if (DesktopSession::isWayland())
        return fail(StreamError::Code::unavailable,
                    "This desktop offers no screen recording to apps (no ScreenCast portal)");
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return fail(StreamError::Code::unavailable, "Screen recording needs an X11 session");
    QRect rootRect;
    if (filter.kind == StreamFilter::Kind::display) {
        const auto screens = QGuiApplication::screens();
        const int index = int(filter.displayID) - 1;
        if (index < 0 || index >= screens.size())
            return fail(StreamError::Code::targetGone, "That display is gone");
        QScreen* screen = screens[index];
        const double scale = screen->devicePixelRatio();
        const QRect geometry = screen->geometry();
        // The root window counts device pixels; the display's place is in points.
        const QPointF origin =
            QPointF(geometry.topLeft()) * scale +
            (configuration.sourceRect ? configuration.sourceRect->topLeft() * scale : QPointF());
        rootRect = QRect(origin.toPoint(), QSize(configuration.width, configuration.height));
        const QRect screenPixels(geometry.topLeft() * scale, geometry.size() * scale);
        rootRect = rootRect.intersected(screenPixels);
        if (rootRect.isEmpty()) return fail(StreamError::Code::targetGone, "That display is gone");
    } else if (m_windows && !m_windows->info(filter.windowID)) {
        return fail(StreamError::Code::targetGone, "That window closed");
    }
    return std::make_unique<HostCaptureStream>(filter, rootRect, configuration, std::move(output));
}

/// One display of the sampler: its still with the magnifier under the pointer.
class ColorSamplerOverlay : public QWidget {
public:
    /// `knowsPointer`: Qt knows where the pointer is now (not so on a Wayland desktop, where it
    /// first hears of it when the pointer moves over the overlay).
    ColorSamplerOverlay(const CaptureDisplay& display, std::optional<QImage> still, bool knowsPointer,
                        std::function<void(std::optional<QColor>)> done)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                               Qt::BypassWindowManagerHint),
          m_still(std::move(still)),
          m_done(std::move(done)) {
        setObjectName(QStringLiteral("colorSamplerOverlay"));
        setAttribute(Qt::WA_DeleteOnClose);
        setMouseTracking(true);
        setCursor(Qt::BlankCursor);  // the magnifier's centre cell marks the pixel
        setGeometry(display.frame);
        m_pointer = knowsPointer ? QPointF(mapFromGlobal(QCursor::pos())) : QPointF(-1, -1);
    }

    /// The pixel of the still under a point of the overlay, when there is one.
    std::optional<QPoint> pixelAt(QPointF point) const {
        if (!m_still || width() <= 0 || height() <= 0) return std::nullopt;
        const QPoint p(int(std::floor(point.x() * m_still->width() / width())),
                       int(std::floor(point.y() * m_still->height() / height())));
        if (!m_still->rect().contains(p)) return std::nullopt;
        return p;
    }

    void setPointer(QPointF point) {
        m_pointer = point;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_still)
            painter.drawImage(rect(), *m_still);
        else
            painter.fillRect(rect(), QColor(0, 0, 0, 40));
        if (rect().contains(m_pointer.toPoint())) paintLoupe(painter);
    }

    void mouseMoveEvent(QMouseEvent* event) override { setPointer(event->position()); }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) return m_done(std::nullopt);
        if (event->button() != Qt::LeftButton) return;
        // A display without a still has nothing to sample: the click cancels.
        const auto pixel = pixelAt(event->position());
        m_done(pixel ? std::optional<QColor>(m_still->pixelColor(*pixel)) : std::nullopt);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) return m_done(std::nullopt);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            const auto pixel = pixelAt(m_pointer);
            return m_done(pixel ? std::optional<QColor>(m_still->pixelColor(*pixel)) : std::nullopt);
        }
        QWidget::keyPressEvent(event);
    }

private:
    void paintLoupe(QPainter& painter) const {
        constexpr double lens = 132, cell = lens / 15, width = 150;
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF l(m_pointer.x() - lens / 2, m_pointer.y() - lens / 2, lens, lens);

        // Soft shadow, then the lens filled where the window runs past the image.
        for (int i = 4; i >= 1; --i) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 18));
            painter.drawEllipse(l.adjusted(-i, -i + 2, i, i + 2));
        }
        QPainterPath circle;
        circle.addEllipse(l);
        painter.save();
        painter.setClipPath(circle);
        painter.fillRect(l, QColor(51, 51, 51));
        const auto centre = pixelAt(m_pointer);
        if (m_still && centre) {
            const QRect window(centre->x() - 7, centre->y() - 7, 15, 15);
            const QRect crop = window.intersected(m_still->rect());
            if (!crop.isEmpty()) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                const QRectF target(l.left() + (crop.x() - window.x()) * cell,
                                    l.top() + (crop.y() - window.y()) * cell, crop.width() * cell,
                                    crop.height() * cell);
                painter.drawImage(target, *m_still, crop);
            }
        }
        painter.setPen(QPen(QColor(0, 0, 0, 46), 0.5));
        for (int i = 1; i < 15; ++i) {
            painter.drawLine(QPointF(l.left() + cell * i, l.top()), QPointF(l.left() + cell * i, l.bottom()));
            painter.drawLine(QPointF(l.left(), l.top() + cell * i), QPointF(l.right(), l.top() + cell * i));
        }
        const QRectF c(l.left() + 7 * cell, l.top() + 7 * cell, cell, cell);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 217), 1));
        painter.drawRect(c.adjusted(-1, -1, 1, 1));
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(c);
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 242), 2.5));
        painter.drawEllipse(l.adjusted(1.25, 1.25, -1.25, -1.25));
        painter.setPen(QPen(QColor(0, 0, 0, 64), 0.5));
        painter.drawEllipse(l);

        if (!m_still || !centre) return;
        // The hex text of the pixel with a swatch, on a dark panel under the lens.
        const QColor colour = m_still->pixelColor(*centre);
        const QString text = colour.name(QColor::HexRgb).toUpper();
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setWeight(QFont::Medium);
        font.setStyleHint(QFont::Monospace);
        painter.setFont(font);
        const QRectF panel(m_pointer.x() - width / 2, l.bottom() + 10, width, 26);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(20, 20, 20, 209));
        painter.drawRoundedRect(panel, 9, 9);
        const double textWidth = painter.fontMetrics().horizontalAdvance(text);
        const double x = panel.left() + (width - textWidth) / 2 + 8;
        const QRectF swatch(x - 16, panel.top() + 8, 10, 10);
        painter.setBrush(colour);
        painter.setPen(QPen(QColor(255, 255, 255, 153), 0.75));
        painter.drawRoundedRect(swatch, 2.5, 2.5);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(x, panel.top() + 5, textWidth + 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
    }

    std::optional<QImage> m_still;
    std::function<void(std::optional<QColor>)> m_done;
    QPointF m_pointer;
};

HostColorSampler::HostColorSampler(std::shared_ptr<ScreenCapture> capture)
    : m_capture(std::move(capture)), m_alive(std::make_shared<bool>(true)) {}

HostColorSampler::~HostColorSampler() {
    for (auto& overlay : m_overlays)
        if (overlay) overlay->close();
    restoreTints();
}

std::vector<quint32> HostColorSampler::liftTints() {
    std::vector<quint32> numbers;
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !tintsScreen(w)) continue;
        if (x11 && w->testAttribute(Qt::WA_WState_Created)) numbers.push_back(quint32(w->winId()));
        m_liftedTints.emplace_back(w);
        w->hide();
    }
    return numbers;
}

void HostColorSampler::restoreTints() {
    // A tint its owner took away meanwhile (closed, so unmarked) stays away.
    for (const auto& w : std::exchange(m_liftedTints, {}))
        if (w && tintsScreen(w)) {
            w->show();
            w->raise();
        }
}

std::vector<QWidget*> HostColorSampler::overlays() const {
    std::vector<QWidget*> out;
    for (const auto& overlay : m_overlays)
        if (overlay) out.push_back(overlay);
    return out;
}

QString HostColorSampler::unavailableReason() const {
    // On X11 the screen is read directly; on a Wayland desktop only its portal's still shows it.
    if (!DesktopSession::isWayland() || m_capture->asksDesktopForScreenshots()) return {};
    return DesktopSession::colorPickingUnavailableReason(WaylandDesktop::current());
}

void HostColorSampler::answerLater(Outcome outcome) {
    // After the caller has returned, as a sampler's answer always comes.
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, qApp, [this, alive, outcome] {
        if (alive.lock()) finish(outcome);
    });
}

void HostColorSampler::show(std::function<void(Outcome)> handler) {
    if (m_handler) finish({});
    m_handler = std::move(handler);
    if (const QString why = unavailableReason(); !why.isEmpty()) return answerLater({std::nullopt, why});
    const auto displays = m_capture->displays();
    // Nothing to sample from: answered as a cancel.
    if (displays.empty()) return answerLater({});
    // Our own dimming stays out of the still and off the overlays; it comes back with the answer.
    // A layer surface leaves at once (its removal is sent before the still is asked for).
    const std::vector<quint32> lifted = liftTints();
    if (m_capture->asksDesktopForScreenshots()) {
        // One still on its way serves whichever request is open when it comes.
        if (m_waitingForStill) return;
        m_waitingForStill = true;
        return askDesktopForStill(0);
    }
    if (!lifted.empty()) {
        // Off the screen once unmapped and the compositor has drawn what they covered.
        x11WaitUnmapped(lifted, 500);
        x11LetUncoveredRedraw(50);
    }
    // Every display is photographed before any overlay shows, so none photographs another.
    std::vector<std::pair<CaptureDisplay, std::optional<QImage>>> stills;
    for (const CaptureDisplay& display : displays) {
        auto shot = m_capture->snapshot(display.displayID);
        stills.emplace_back(display, shot ? std::optional<QImage>(shot->image) : std::nullopt);
    }
    open(std::move(stills));
}

namespace {
/// Whether one of this process's windows is fading in or out, as the panel does when a tool of
/// it starts: the desktop's still would show it where it is about to go.
bool ownWindowFading() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowOpacity() < 1 && !WaylandLayerSurface::of(w)) return true;
    return false;
}
}  // namespace

void HostColorSampler::askDesktopForStill(int waitedMs) {
    std::weak_ptr<bool> alive = m_alive;
    // A fade ends within a fraction of a second; a window held half faded is not waited for.
    constexpr int kStepMs = 15, kLongestMs = 1000;
    if (waitedMs < kLongestMs && ownWindowFading()) {
        QTimer::singleShot(kStepMs, qApp, [this, alive, waitedMs] {
            if (alive.lock()) askDesktopForStill(waitedMs + kStepMs);
        });
        return;
    }
    m_capture->requestScreenshot([this, alive](CaptureImage shot) {
        if (!alive.lock()) return;
        m_waitingForStill = false;
        if (!m_handler) return;
        // Dismissed by the user in the desktop's own dialog: a cancel, with nothing to say.
        if (!shot.ok())
            return finish(
                {std::nullopt, shot.error == CaptureErrorCode::permissionDenied ? QString() : shot.message});
        // The displays as they are now, each with its part of the still of all of them.
        const auto now = m_capture->displays();
        QRect all;
        for (const CaptureDisplay& display : now) all |= display.frame;
        std::vector<std::pair<CaptureDisplay, std::optional<QImage>>> stills;
        for (const CaptureDisplay& display : now)
            stills.emplace_back(display, partOfDesktopStill(shot, display.frame, all));
        if (stills.empty()) return finish({});
        open(std::move(stills));
    });
}

void HostColorSampler::open(std::vector<std::pair<CaptureDisplay, std::optional<QImage>>> stills) {
    // A compositor with a layer shell stacks a layer surface over every window, in no tile, and
    // lends it the keyboard; elsewhere on Wayland only a full-screen window covers an output.
    const bool placedByDesktop = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    QWidget* under = nullptr;
    for (auto& [display, still] : stills) {
        auto* overlay = new ColorSamplerOverlay(display, std::move(still), !placedByDesktop,
                                                [this](std::optional<QColor> color) {
                                                    finish({color, {}});
                                                });
        m_overlays.emplace_back(overlay);
        if (WaylandLayerSurface::attach(overlay, WaylandLayerSurface::Layer::overlay)) {
            WaylandLayerSurface::of(overlay)->takeKeyboard();
            overlay->show();
            continue;
        }
        if (placedByDesktop) {
            for (QScreen* screen : QGuiApplication::screens())
                if (screen->geometry() == display.frame) overlay->setScreen(screen);
            overlay->showFullScreen();
        } else {
            overlay->show();
        }
        if (display.frame.contains(QCursor::pos()) || !under) under = overlay;
    }
    if (!under) return;
    under->raise();
    under->activateWindow();
    under->setFocus();
    under->grabKeyboard();
}

void HostColorSampler::finish(Outcome outcome) {
    for (auto& overlay : m_overlays) {
        if (!overlay) continue;
        overlay->releaseKeyboard();
        overlay->close();
    }
    m_overlays.clear();
    restoreTints();
    if (auto handler = std::exchange(m_handler, {})) {
        if (outcome.color) outcome.color = outcome.color->toRgb();
        handler(std::move(outcome));
    }
}

}  // namespace quillmar::Platform
