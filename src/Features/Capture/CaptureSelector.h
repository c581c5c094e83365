#pragma once

#include "Features/Capture/CaptureModels.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QTimer;

namespace quillmar {

class SelectorView;

/// Where a scrolling capture runs: a rectangle of one display.
struct ScrollTarget {
    quint32 displayID = 0;
    Platform::CaptureDisplay screen;
    QRectF rect;  ///< points from the display's top-left corner, y down, integral
    bool operator==(const ScrollTarget& o) const { return displayID == o.displayID && rect == o.rect; }
};

/// What the screen recorder records.
struct RecordTarget {
    enum class Kind { screen, area, window };
    Kind kind = Kind::screen;
    quint32 displayID = 0;  ///< screen, area
    QRectF rect;            ///< area: points from the display's top-left corner, y down
    quint32 windowID = 0;   ///< window: the window number
    QRectF frame;           ///< window: global points, top-left origin of the primary display
    QString appName;        ///< window
    bool operator==(const RecordTarget&) const = default;

    static RecordTarget screenOf(quint32 displayID) { return {Kind::screen, displayID, {}, 0, {}, {}}; }
    static RecordTarget area(quint32 displayID, QRectF rect) {
        return {Kind::area, displayID, rect, 0, {}, {}};
    }
    static RecordTarget window(quint32 id, QRectF frame, QString appName) {
        return {Kind::window, 0, {}, id, frame, std::move(appName)};
    }
};

/// How a selection ended.
struct SelectorOutcome {
    enum class Kind { image, text, color, scrolling, record, cancelled };
    Kind kind = Kind::cancelled;
    QImage image;                               ///< image, text: the selected pixels
    double scale = 1;                           ///< image: pixels per point
    CaptureMode imageKind = CaptureMode::area;  ///< image: area, window or screen
    std::optional<QString> app;                 ///< image: the application it came from
    std::optional<ColorPicker::Sample> color;   ///< color: the picked pixel
    std::optional<ScrollTarget> scroll;         ///< scrolling
    std::optional<RecordTarget> record;         ///< record

    static SelectorOutcome cancelled() { return {}; }
    static SelectorOutcome text(QImage image) {
        SelectorOutcome o;
        o.kind = Kind::text;
        o.image = std::move(image);
        return o;
    }
    static SelectorOutcome captured(QImage image, double scale, CaptureMode kind,
                                    std::optional<QString> app) {
        SelectorOutcome o;
        o.kind = Kind::image;
        o.image = std::move(image);
        o.scale = scale;
        o.imageKind = kind;
        o.app = std::move(app);
        return o;
    }
    static SelectorOutcome areaImage(QImage image, double scale) {
        return captured(std::move(image), scale, CaptureMode::area, std::nullopt);
    }
    static SelectorOutcome picked(ColorPicker::Sample sample) {
        SelectorOutcome o;
        o.kind = Kind::color;
        o.color = std::move(sample);
        return o;
    }
    static SelectorOutcome scrolling(ScrollTarget target) {
        SelectorOutcome o;
        o.kind = Kind::scrolling;
        o.scroll = std::move(target);
        return o;
    }
    static SelectorOutcome recording(RecordTarget target) {
        SelectorOutcome o;
        o.kind = Kind::record;
        o.record = std::move(target);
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

/// Tells why the desktop gave no still of the screen; nothing where the user dismissed its dialog.
void sayWhyNoStill(const Platform::CaptureImage& shot);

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
        /// The desktop's own still of every screen (a Wayland portal's), where this process
        /// cannot read the screen: the session selects from it alone, frozen, without windows.
        std::optional<Platform::CaptureImage> desktopStill;
    };

    /// The pointer and its surroundings on one display, taken before the overlays showed.
    struct CursorPatch {
        int screen = 0;
        QImage image;
        QPoint origin;  ///< pixels from the top-left corner of that display's still
    };

    static CaptureSelector& shared();
    CaptureSelector();
    ~CaptureSelector() override;

    /// Starts a session. Ignored while one is active or being prepared, and for
    /// an empty mode list. Where only the desktop reads the screen, it first asks the
    /// desktop for a still and offers the modes a still can give. Without the
    /// screen-recording permission it shows the permission guide instead.
    void begin(Request request);
    /// Switches the session's mode (one of the offered modes).
    void select(CaptureMode mode);
    /// The mode after the current one, wrapping round.
    void selectNext();
    /// Makes the display at `index` the one under the pointer.
    void activate(int index);
    /// The window under `point` (global, top-left origin), or none.
    void updateHover(std::optional<QPointF> point);
    /// Closes the overlays and hands `outcome` to the pending request.
    void finish(const SelectorOutcome& outcome);

    /// An area drag ended: `rect` in view coordinates (points from the display's
    /// bottom-left corner, y upwards) on display `index`.
    void captureArea(const QRectF& rect, int index);
    /// A click on a window in window mode.
    void captureWindow(ScreenWindow window);
    /// A click (or Return) on display `index` in screen mode.
    void captureScreen(int index);
    /// A click in colour mode at `pixel` (snapshot pixels, top-left origin) on display `index`.
    void pickColor(const QPoint& pixel, int index);
    /// A drag in scrolling mode: `rect` in view coordinates on display `index`.
    void startScrolling(const QRectF& rect, int index);

    std::optional<QRectF> lastRegion(quint32 displayID) const;
    void rememberRegion(const QRectF& rect, quint32 displayID) { m_lastRegions[displayID] = rect; }
    /// Where the C key's colour goes: the application's colour picker, which
    /// copies it in the user's format, confirms it and remembers it.
    void setColorRecorder(std::function<void(const ColorPicker::Sample&)> recorder) {
        m_colorRecorder = std::move(recorder);
    }
    /// Hands a colour to the recorder; false when none is set.
    bool recordColor(const ColorPicker::Sample& sample) {
        if (!m_colorRecorder) return false;
        m_colorRecorder(sample);
        return true;
    }
    /// The icon of the application with process id `pid`, looked up once per session.
    QIcon icon(qint32 pid);

    CaptureMode mode() const { return m_mode; }
    const std::vector<CaptureMode>& modes() const { return m_modes; }
    int activeIndex() const { return m_activeIndex; }
    bool isActive() const { return m_isActive; }
    bool isPreparing() const { return m_preparing; }
    /// Captures come from the stills taken before the overlays showed.
    bool isFrozen() const;
    /// Why no window can be picked in window mode; empty where windows can be.
    const QString& windowsUnavailableReason() const { return m_windowsUnavailable; }
    const std::vector<SelectorScreen>& screens() const { return m_screens; }
    const std::vector<ScreenWindow>& windows() const { return m_windows; }
    const std::optional<ScreenWindow>& hoveredWindow() const { return m_hoveredWindow; }
    const std::optional<CursorPatch>& cursorPatch() const { return m_cursorPatch; }
    /// Live captures still waiting for the overlays to leave the screen.
    int pendingCaptures() const { return m_pendingCaptures; }
    /// The overlay views of the running session, in display order.
    std::vector<SelectorView*> views() const;
    /// The height of the primary display, for converting to global top-left coordinates.
    double mainScreenHeight() const;

Q_SIGNALS:
    void activeChanged(bool active);
    void modeChanged(quillmar::CaptureMode mode);

private:
    using Handler = std::function<void(const SelectorOutcome&)>;

    void prepare(Request request);
    void closeOverlays();
    void deliver(const SelectorOutcome& outcome);
    /// Closes the overlays and takes the pending handler, so that a capture still
    /// under way answers its own request whatever session begins meanwhile.
    Handler detachRequest();
    /// Runs `capture` once every overlay of the session just closed has left the screen.
    void whenOverlaysGone(std::vector<quint64> windows, std::function<void()> capture);
    std::optional<QString> frontmostAppName() const;

    CaptureMode m_mode = CaptureMode::area;
    std::vector<CaptureMode> m_modes;
    int m_activeIndex = 0;
    bool m_isActive = false;
    bool m_preparing = false;
    std::optional<Request> m_request;
    std::vector<SelectorScreen> m_screens;
    std::vector<ScreenWindow> m_windows;
    std::optional<CursorPatch> m_cursorPatch;
    std::optional<ScreenWindow> m_hoveredWindow;
    std::map<qint32, QIcon> m_appIcons;
    /// The windows that could be captured when the overlays showed.
    std::set<quint32> m_contentWindows;
    std::function<void(const ColorPicker::Sample&)> m_colorRecorder;
    std::map<quint32, QRectF> m_lastRegions;
    /// Native ids of the overlays that were just closed (they must be unmapped before a live capture).
    std::vector<quint64> m_closedOverlays;
    int m_pendingCaptures = 0;
    bool m_fromDesktopStill = false;
    QString m_windowsUnavailable;
};

}  // namespace quillmar
