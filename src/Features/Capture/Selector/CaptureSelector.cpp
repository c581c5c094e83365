#include "Features/Capture/Selector/CaptureSelector.h"

#include "Core/HUD.h"
#include "Core/Permissions.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/PermissionGuide.h"
#include "Features/Capture/Selector/SelectorView.h"
#include "Platform/Platform.h"

#include <QCursor>
#include <QTimer>

#include <algorithm>

namespace quillmar {
namespace {

/// A live capture waits this long after the overlays closed, so they are off the screen.
constexpr int liveCaptureDelayMs = 120;

}  // namespace

CaptureSelector& CaptureSelector::shared() {
    static CaptureSelector* s = new CaptureSelector;
    return *s;
}

CaptureSelector::CaptureSelector() = default;

CaptureSelector::~CaptureSelector() { closeOverlays(); }

bool CaptureSelector::isFrozen() const {
    // Scrolling and recording follow the live screen; every other mode works on the stills.
    return m_mode != CaptureMode::scrolling && m_mode != CaptureMode::record;
}

std::vector<SelectorView*> CaptureSelector::views() const {
    std::vector<SelectorView*> out;
    for (const SelectorScreen& s : m_screens)
        if (s.view) out.push_back(s.view);
    return out;
}

std::optional<QRectF> CaptureSelector::lastRegion(quint32 displayID) const {
    auto it = m_lastRegions.find(displayID);
    if (it == m_lastRegions.end()) return std::nullopt;
    return it->second;
}

void CaptureSelector::begin(Request request) {
    // A session whose live capture is still under way owes its outcome to its own
    // handler, so a new session waits until that one has delivered.
    if (m_isActive || m_preparing || m_request || request.modes.empty()) return;
    if (!Permissions::screenRecordingAllowed(false)) {
        PermissionGuide::shared().show(PermissionGuide::Kind::screenRecording, false);
        return;
    }
    m_preparing = true;
    QTimer::singleShot(0, this,
                       [this, request = std::move(request)]() mutable { prepare(std::move(request)); });
}

void CaptureSelector::prepare(Request request) {
    auto& capture = *Platform::services().screenCapture;
    const auto displays = capture.displays();
    std::vector<SelectorScreen> screens;
    // Every display is photographed before any overlay shows.
    for (const auto& display : displays) {
        SelectorScreen entry{display, std::nullopt, display.scale, {}};
        if (auto shot = capture.snapshot(display.displayID)) {
            entry.snapshot = shot->image;
            entry.scale = shot->scale;
        }
        screens.push_back(std::move(entry));
    }
    if (screens.empty()) {
        HUD::show(QStringLiteral("Couldn't capture the screen"), QStringLiteral("exclamationmark.triangle"));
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

    m_request = std::move(request);
    m_modes = m_request->modes;
    const bool offered = std::find(m_modes.begin(), m_modes.end(), m_request->initialMode) != m_modes.end();
    m_mode = offered ? m_request->initialMode : m_modes.front();
    m_screens = std::move(screens);
    m_activeIndex = active;
    m_isActive = true;
    for (size_t i = 0; i < m_screens.size(); ++i) {
        auto* view = new SelectorView(*this, int(i), m_screens[i]);
        m_screens[i].view = view;
        view->show();
        view->raise();
    }
    if (SelectorView* view = m_screens[size_t(m_activeIndex)].view) view->takeKeyboard();
    for (SelectorView* view : views()) view->refresh();
    m_preparing = false;
    Q_EMIT activeChanged(true);
}

void CaptureSelector::select(CaptureMode mode) {
    if (mode == m_mode || std::find(m_modes.begin(), m_modes.end(), mode) == m_modes.end()) return;
    m_mode = mode;
    for (SelectorView* view : views()) view->modeDidChange();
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

void CaptureSelector::finish(const SelectorOutcome& outcome) {
    closeOverlays();
    deliver(outcome);
}

void CaptureSelector::closeOverlays() {
    if (!m_isActive) return;
    m_isActive = false;
    for (SelectorScreen& s : m_screens) {
        if (!s.view) continue;
        s.view->releaseKeyboard();
        s.view->hide();
        s.view->deleteLater();
        s.view = nullptr;
    }
    m_screens.clear();
    Q_EMIT activeChanged(false);
}

void CaptureSelector::deliver(const SelectorOutcome& outcome) {
    auto request = std::exchange(m_request, std::nullopt);
    if (request && request->handler) request->handler(outcome);
}

void CaptureSelector::captureArea(const QRectF& rect, int index) {
    if (index < 0 || index >= int(m_screens.size())) return;
    const SelectorScreen entry = m_screens[size_t(index)];
    const CaptureMode mode = m_mode;
    const double height = entry.display.frame.height();
    // Remembered first, so that a capture that fails still leaves the area to repeat.
    rememberRegion(rect, entry.display.displayID);

    if (isFrozen() && entry.snapshot) {
        const QRect pixels = ScreenGeometry::pixelRect(rect, height, entry.scale);
        auto crop = ImageEffects::copy(*entry.snapshot, pixels);
        if (!crop) return finish(SelectorOutcome::cancelled());
        if (mode == CaptureMode::text) return finish(SelectorOutcome::text(*crop));
        return finish(SelectorOutcome::areaImage(*crop, entry.scale));
    }

    // Live: the overlays leave the screen first, then the display is photographed.
    const QRectF source(rect.x(), height - (rect.y() + rect.height()), rect.width(), rect.height());
    closeOverlays();
    const quint32 displayID = entry.display.displayID;
    QTimer::singleShot(liveCaptureDelayMs, this, [this, displayID, source, mode] {
        auto shot = Platform::services().screenCapture->snapshot(displayID);
        std::optional<QImage> crop;
        if (shot) {
            const double s = shot->scale;
            crop = ImageEffects::copy(
                shot->image, QRectF(source.x() * s, source.y() * s, source.width() * s, source.height() * s)
                                 .toAlignedRect());
        }
        if (!crop) {
            HUD::show(QStringLiteral("Couldn't capture the screen"),
                      QStringLiteral("exclamationmark.triangle"));
            return deliver(SelectorOutcome::cancelled());
        }
        deliver(mode == CaptureMode::text ? SelectorOutcome::text(*crop)
                                          : SelectorOutcome::areaImage(*crop, shot->scale));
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

}  // namespace quillmar
