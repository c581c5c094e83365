#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace quillmar::Platform {

namespace {
constexpr const char* kKeptInRecordings = "quillmarKeptInRecordings";
constexpr const char* kTintsScreen = "quillmarTintsScreen";
}  // namespace

void keepInRecordings(QWidget* window) {
    if (window) window->setProperty(kKeptInRecordings, true);
}

bool keptInRecordings(const QWidget* window) {
    return window && window->property(kKeptInRecordings).toBool();
}

void setTintsScreen(QWidget* window, bool tints) {
    if (window) window->setProperty(kTintsScreen, tints);
}

bool tintsScreen(const QWidget* window) { return window && window->property(kTintsScreen).toBool(); }

std::optional<QImage> partOfDesktopStill(const CaptureImage& still, const QRect& frame, const QRect& all) {
    const double s = still.scale;
    const QRect part =
        QRectF((frame.x() - all.x()) * s, (frame.y() - all.y()) * s, frame.width() * s, frame.height() * s)
            .toAlignedRect();
    if (!still.image.rect().contains(part)) return std::nullopt;
    return still.image.copy(part);
}

ShareableContent ScreenCapture::content() { return {displays(), {}}; }

void ScreenCapture::requestScreenshot(std::function<void(CaptureImage)> done) {
    // Answered in a later turn, as a desktop's answer would be.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done)] {
            done(CaptureImage::failure(
                CaptureErrorCode::unavailable,
                QCoreApplication::translate("Capture", "This desktop takes no screenshots for apps")));
        },
        Qt::QueuedConnection);
}

CaptureImage ScreenCapture::captureDisplay(quint32 displayID, const std::vector<quint32>&,
                                           const std::optional<QRectF>& sourceRect, bool) {
    std::optional<DisplaySnapshot> still = snapshot(displayID);
    if (!still) {
        const auto list = displays();
        const bool known = std::any_of(list.begin(), list.end(),
                                       [&](const CaptureDisplay& d) { return d.displayID == displayID; });
        return known ? CaptureImage::failure(
                           CaptureErrorCode::failed,
                           QCoreApplication::translate("Capture", "The screen could not be read"))
                     : CaptureImage::failure(CaptureErrorCode::targetGone,
                                             QCoreApplication::translate("Capture", "That display is gone"));
    }
    CaptureImage out;
    out.scale = still->scale;
    out.image = still->image;
    if (sourceRect) {
        const double s = still->scale;
        const int x0 = int(std::lround(sourceRect->left() * s)), y0 = int(std::lround(sourceRect->top() * s));
        const int w = std::max(1, int(std::lround(sourceRect->width() * s)));
        const int h = std::max(1, int(std::lround(sourceRect->height() * s)));
        out.image = still->image.copy(QRect(x0, y0, w, h));
    }
    return out;
}

CaptureImage ScreenCapture::captureWindow(quint32) {
    return CaptureImage::failure(
        CaptureErrorCode::unavailable,
        QCoreApplication::translate("Capture", "Windows cannot be captured on this desktop"));
}

std::unique_ptr<CaptureStream> ScreenCapture::makeStream(const StreamFilter&, const StreamConfiguration&,
                                                         std::shared_ptr<StreamOutput>, StreamError* error) {
    if (error)
        *error = {StreamError::Code::unavailable,
                  QCoreApplication::translate("Capture", "This desktop can't record the screen")};
    return nullptr;
}

qint64 streamClockNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace quillmar::Platform
