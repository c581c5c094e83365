#include "Features/Capture/Record/ScreenRecorder.h"

#include "Features/Capture/CaptureEngine.h"

#include <cmath>

// What a recording shows and at what size, apart from running it.

namespace quillmar {

int ScreenRecorder::pixelLength(double points, double scale, bool wholeScreen) {
    int length = int(std::floor(points * scale));
    if (wholeScreen) return length < 3 ? 2 : length & ~1;
    return length < 32 ? 32 : length & ~1;
}

ScreenRecorder::Span ScreenRecorder::evenSpan(double start, double length, double limit, double scale) {
    const int pixels = int(std::floor(length * scale));
    if (pixels < 32) return {start, 32};
    if (pixels % 2 == 0) return {start, pixels};
    const double first = std::floor(start * scale), room = std::floor(limit * scale);
    if (first + pixels + 1 <= room) return {start, pixels + 1};
    if (first >= 1) return {start - 1 / scale, pixels + 1};
    return {start, pixels - 1};
}

int ScreenRecorder::streamRate(qint64 setting) {
    return setting >= 16 ? int(std::min<qint64>(setting, 240)) : 15;
}

std::optional<ScreenRecorder::Filter> ScreenRecorder::makeFilter(const RecordTarget& target,
                                                                 Failure* failure) const {
    const Platform::ShareableContent content = CaptureEngine::content();
    Filter out;
    // This process's panels and registered chrome never show; its ordinary
    // windows (settings, editors) are recorded like any other, and so is the top strip,
    // which stands where the desktop's own bar would.
    for (const auto& window : content.windows)
        if (window.ownedByThisProcess && window.layer != 0 && !window.keptInRecordings)
            out.filter.excludedWindows.push_back(window.windowID);
    for (quint32 number : CaptureChrome::windowNumbers()) out.filter.excludedWindows.push_back(number);
    auto display = [&](quint32 id) -> std::optional<Platform::CaptureDisplay> {
        for (const auto& d : content.displays)
            if (d.displayID == id) return d;
        return std::nullopt;
    };
    const Failure displayGone{Failure::Kind::other,
                              CaptureEngine::describe(CaptureEngine::Failure::displayGone)};
    switch (target.kind) {
        case RecordTarget::Kind::screen:
        case RecordTarget::Kind::area: {
            const auto d = display(target.displayID);
            if (!d) {
                *failure = displayGone;
                return std::nullopt;
            }
            out.filter.kind = Platform::StreamFilter::Kind::display;
            out.filter.displayID = d->displayID;
            if (target.kind == RecordTarget::Kind::screen) {
                out.width = pixelLength(d->frame.width(), d->scale, true);
                out.height = pixelLength(d->frame.height(), d->scale, true);
                return out;
            }
            const QRectF outward(QPointF(std::floor(target.rect.left()), std::floor(target.rect.top())),
                                 QPointF(std::ceil(target.rect.right()), std::ceil(target.rect.bottom())));
            const QRectF cut = outward.intersected(QRectF(0, 0, d->frame.width(), d->frame.height()));
            if (cut.isEmpty()) {
                *failure = displayGone;
                return std::nullopt;
            }
            const Span across = evenSpan(cut.left(), cut.width(), d->frame.width(), d->scale);
            const Span down = evenSpan(cut.top(), cut.height(), d->frame.height(), d->scale);
            out.sourceRect =
                QRectF(across.start, down.start, across.pixels / d->scale, down.pixels / d->scale);
            out.width = across.pixels;
            out.height = down.pixels;
            return out;
        }
        case RecordTarget::Kind::window: {
            const Platform::CaptureWindowInfo* found = nullptr;
            for (const auto& w : content.windows)
                if (w.windowID == target.windowID) found = &w;
            if (!found) {
                *failure = {Failure::Kind::windowGone,
                            CaptureEngine::describe(CaptureEngine::Failure::windowGone)};
                return std::nullopt;
            }
            double scale = 1;
            if (const auto id = CaptureEngine::displayID(found->frame, content.displays))
                if (const auto d = display(*id)) scale = d->scale;
            out.filter.kind = Platform::StreamFilter::Kind::window;
            out.filter.windowID = found->windowID;
            out.width = pixelLength(found->frame.width(), scale, false);
            out.height = pixelLength(found->frame.height(), scale, false);
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace quillmar
