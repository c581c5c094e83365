#pragma once

#include "Features/Capture/CaptureModels.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quillmar {

class SelectorView;

/// How a selection ended. Only the kinds the selector makes today carry a payload.
struct SelectorOutcome {
    enum class Kind { image, text, color, cancelled };
    Kind kind = Kind::cancelled;
    QImage image;                               ///< image, text: the selected pixels
    double scale = 1;                           ///< image: pixels per point
    CaptureMode imageKind = CaptureMode::area;  ///< image: what was captured
    std::optional<ColorPicker::Sample> color;   ///< color: the picked pixel

    static SelectorOutcome cancelled() { return {}; }
    static SelectorOutcome text(QImage image) {
        SelectorOutcome o;
        o.kind = Kind::text;
        o.image = std::move(image);
        return o;
    }
    static SelectorOutcome areaImage(QImage image, double scale) {
        SelectorOutcome o;
        o.kind = Kind::image;
        o.image = std::move(image);
        o.scale = scale;
        return o;
    }
    static SelectorOutcome picked(ColorPicker::Sample sample) {
        SelectorOutcome o;
        o.kind = Kind::color;
        o.color = std::move(sample);
        return o;
    }
};

/// One display of a session.
struct SelectorScreen {
    Platform::CaptureDisplay display;
    std::optional<QImage> snapshot;  ///< the frozen still at full pixel size; none when taking it failed
    double scale = 1;                ///< pixels per point of `snapshot`
    QPointer<SelectorView> view;     ///< the full-screen overlay while it shows
};

/// The full-screen selection overlay on every display. A session begins with a
/// request (the modes on offer, the first mode and a handler) and ends with
/// exactly one outcome handed to that handler; a session that cannot start
/// calls nobody. Main thread only.
class CaptureSelector : public QObject {
    Q_OBJECT
public:
    struct Request {
        std::vector<CaptureMode> modes;
        CaptureMode initialMode = CaptureMode::area;
        std::function<void(const SelectorOutcome&)> handler;
    };

    static CaptureSelector& shared();
    CaptureSelector();
    ~CaptureSelector() override;

    /// Starts a session. Ignored while one is active, being prepared or still
    /// owes its outcome, and for an empty mode list. Without the screen-recording
    /// permission it shows the permission guide instead.
    void begin(Request request);
    /// Switches the session's mode (one of the offered modes).
    void select(CaptureMode mode);
    /// Makes the display at `index` the one under the pointer.
    void activate(int index);
    /// Closes the overlays and hands `outcome` to the pending request.
    void finish(const SelectorOutcome& outcome);

    /// An area drag ended: `rect` in view coordinates (points from the display's
    /// bottom-left corner, y upwards) on display `index`.
    void captureArea(const QRectF& rect, int index);
    /// A click in colour mode at `pixel` (snapshot pixels, top-left origin) on display `index`.
    void pickColor(const QPoint& pixel, int index);

    std::optional<QRectF> lastRegion(quint32 displayID) const;
    void rememberRegion(const QRectF& rect, quint32 displayID) { m_lastRegions[displayID] = rect; }

    CaptureMode mode() const { return m_mode; }
    const std::vector<CaptureMode>& modes() const { return m_modes; }
    int activeIndex() const { return m_activeIndex; }
    bool isActive() const { return m_isActive; }
    bool isPreparing() const { return m_preparing; }
    /// Captures come from the stills taken before the overlays showed.
    bool isFrozen() const;
    const std::vector<SelectorScreen>& screens() const { return m_screens; }
    /// The overlay views of the running session, in display order.
    std::vector<SelectorView*> views() const;

Q_SIGNALS:
    void activeChanged(bool active);

private:
    void prepare(Request request);
    void closeOverlays();
    void deliver(const SelectorOutcome& outcome);

    CaptureMode m_mode = CaptureMode::area;
    std::vector<CaptureMode> m_modes;
    int m_activeIndex = 0;
    bool m_isActive = false;
    bool m_preparing = false;
    std::optional<Request> m_request;
    std::vector<SelectorScreen> m_screens;
    std::map<quint32, QRectF> m_lastRegions;
};

}  // namespace quillmar
