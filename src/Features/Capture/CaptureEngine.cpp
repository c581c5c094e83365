#include "Features/Capture/CaptureEngine.h"

#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Platform/X11/OverlayWindow.h"

#include <QCoreApplication>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace quillmar {

namespace {
Platform::ScreenCapture& facility() { return *Platform::services().screenCapture; }

CaptureEngine::Result fromImage(Platform::CaptureImage&& image) {
    CaptureEngine::Result out;
    out.error = image.error;
    out.message = std::move(image.message);
    if (image.ok()) out.snapshot = CaptureEngine::Snapshot{std::move(image.image), image.scale};
    return out;
}
}  // namespace

Platform::ShareableContent CaptureEngine::content() {
    Platform::ShareableContent content = facility().content();
    // Windows name their application through the running applications.
    const auto& workspace = Platform::services().workspace;
    for (auto& w : content.windows)
        if (w.appName.isEmpty() && w.pid > 0 && workspace)
            if (const Platform::AppRef app = workspace->application(w.pid)) w.appName = app->localizedName();
    return content;
}

std::vector<Platform::CaptureWindowInfo> CaptureEngine::chromeWindows(
    const Platform::ShareableContent& content) {
    const std::set<quint32>& chrome = CaptureChrome::windowNumbers();
    std::vector<Platform::CaptureWindowInfo> out;
    std::set<quint32> listed;
    for (const auto& w : content.windows) {
        if (w.ownedByThisProcess && chrome.count(w.windowID)) out.push_back(w);
        listed.insert(w.windowID);
    }
    // Overlays the window manager does not list (override-redirect) are ours all the same.
    for (quint32 number : chrome) {
        if (listed.count(number)) continue;
        Platform::CaptureWindowInfo w;
        w.windowID = number;
        w.ownedByThisProcess = true;
        out.push_back(w);
    }
    return out;
}

CaptureEngine::Result CaptureEngine::snapshot(quint32 displayID, const std::vector<quint32>& excluding,
                                              const std::optional<QRectF>& sourceRect, bool showsCursor) {
    Result out = fromImage(facility().captureDisplay(displayID, excluding, sourceRect, showsCursor));
    // The facility answers in whole pixels of the display; a sub-pixel source
    // still yields at least one pixel each way.
    if (out.snapshot && sourceRect) {
        const int w = pixelLength(sourceRect->width(), out.snapshot->scale);
        const int h = pixelLength(sourceRect->height(), out.snapshot->scale);
        QImage& image = out.snapshot->image;
        if (image.width() != w || image.height() != h)
            image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return out;
}

CaptureEngine::Result CaptureEngine::capture(quint32 windowID) {
    return fromImage(facility().captureWindow(windowID));
}

std::vector<ScreenWindow> CaptureEngine::ordinaryWindows(
    const std::vector<Platform::CaptureWindowInfo>& list) {
    std::vector<ScreenWindow> out;
    for (const auto& w : list) {
        // A window without a process is real all the same (Tk's name none): it is listed.
        if (w.layer != 0 || w.windowID == 0 || w.ownedByThisProcess) continue;
        if (!w.frame.isValid() || w.frame.width() < 40 || w.frame.height() < 40) continue;
        if (w.alpha < 0.05) continue;
        out.push_back({w.windowID, w.frame, w.pid, w.appName, w.title});
    }
    return WindowFilter::removingDecorations(out);
}

// Through `content()`, so that each window names its application (the `{app}`
// of a window capture's file name).
std::vector<ScreenWindow> CaptureEngine::windows() { return ordinaryWindows(content().windows); }

std::optional<Platform::CaptureDisplay> CaptureEngine::screen(quint32 displayID) {
    for (const auto& d : facility().displays())
        if (d.displayID == displayID) return d;
    return std::nullopt;
}

std::optional<quint32> CaptureEngine::displayID(const QRectF& rect) {
    return displayID(rect, facility().displays());
}

std::optional<quint32> CaptureEngine::displayID(const QRectF& rect,
                                                const std::vector<Platform::CaptureDisplay>& displays) {
    std::optional<quint32> best;
    double bestArea = -1;
    for (const auto& d : displays) {
        const QRectF overlap = QRectF(d.frame).intersected(rect);
        const double area = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
        if (!best || area > bestArea) {
            best = d.displayID;
            bestArea = area;
        }
    }
    return best;
}

int CaptureEngine::pixelLength(double points, double scale) {
    return int(std::max(1L, std::lround(points * scale)));
}

QString CaptureEngine::describe(Failure failure) {
    switch (failure) {
        case Failure::noPermission:
            return QCoreApplication::translate("Capture", "Screen capture is not allowed");
        case Failure::displayGone: return QCoreApplication::translate("Capture", "That display is gone");
        case Failure::windowGone: return QCoreApplication::translate("Capture", "That window closed");
    }
    return {};
}

std::set<quint32>& CaptureChrome::windowNumbers() {
    static std::set<quint32> numbers;
    return numbers;
}

void CaptureChrome::add(QWidget* window) {
    if (!window) return;
    const auto number = quint32(window->winId());
    if (number == 0) return;
    windowNumbers().insert(number);
    // Stays registered only while the window exists.
    QObject::connect(window, &QObject::destroyed, [number] { windowNumbers().erase(number); });
}

QWidget* CaptureChrome::makeWindow(bool transparentForInput) {
    Qt::WindowFlags flags =
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (transparentForInput) flags |= Qt::WindowTransparentForInput;
    auto* window = new QWidget(nullptr, flags);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    // A tiling compositor would set the recording's controls and frame beside the windows,
    // moving what is being recorded.
    Platform::OverlayWindow::keepOutOfTiles(window);
    return window;
}

namespace {
std::map<QWidget*, QRect>& keptClearAreas() {
    static std::map<QWidget*, QRect> areas;
    return areas;
}
}  // namespace

void CaptureChrome::setKeptClear(QWidget* window, const QRect& area) {
    if (!window) return;
    auto& areas = keptClearAreas();
    if (area.isEmpty()) {
        areas.erase(window);
        return;
    }
    if (areas.find(window) == areas.end())
        QObject::connect(window, &QObject::destroyed, [window] { keptClearAreas().erase(window); });
    areas[window] = area;
}

QRect CaptureChrome::keptClear(const QRect& rect) {
    QRect clear;
    for (const auto& [window, area] : keptClearAreas())
        if (window->isVisible()) clear |= area & rect;
    return clear;
}

void CaptureChrome::remove(QWidget* window) {
    if (!window || !window->testAttribute(Qt::WA_WState_Created)) return;
    windowNumbers().erase(quint32(window->winId()));
}

}  // namespace quillmar
