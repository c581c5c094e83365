#pragma once

#include "Features/CommandBar/Radial/RadialWheel.h"
#include "Platform/Workspace/Workspace.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

class CommandPreferences;
class FloatingPanel;
class RadialStore;
class ShortcutStore;

/// What releasing the shortcut's modifiers does.
enum class RadialMode { adaptive, press, hold };
namespace RadialModes {
QString rawValue(RadialMode mode);
/// Anything but the three raw values reads as adaptive.
RadialMode fromRaw(const QString& raw);
}  // namespace RadialModes

/// Opens the radial menu at the pointer (or the middle of the screen), follows the
/// pointer, keys and modifier keys while it is open, and runs the chosen slice.
/// Coordinates are the feature's own: origin bottom left, y upwards. Main thread.
class RadialMenuController : public QObject {
    Q_OBJECT
public:
    struct Context {
        RadialStore& store;
        CommandPreferences& prefs;
        ShortcutStore& shortcuts;
    };
    RadialMenuController();
    explicit RadialMenuController(Context context);
    ~RadialMenuController() override;

    static constexpr int kFadeInMs = 160;
    static constexpr int kFadeOutMs = 140;
    static constexpr int kPerformDelayMs = 150;
    static constexpr int kQuickReleaseMs = 200;
    static constexpr int kPanelSide = 424;

    RadialModel model;

    FloatingPanel* panel() const { return m_panel; }
    bool isOpen() const { return m_isOpen; }
    QPointF center() const { return m_center; }
    QPointF anchor() const { return m_anchor; }
    bool isArmed() const { return m_armed; }
    RadialMode mode() const { return m_mode; }
    /// The shortcut's modifiers as event flags; empty unless summoned by a shortcut with some.
    uint64_t requiredModifiers() const { return m_requiredModifiers; }
    const std::vector<RadialItem>& rootItems() const { return m_rootItems; }
    bool isTracking() const { return m_timer.isActive(); }

    /// Opens the wheel of the front application, or closes an open wheel.
    void summon(bool fromShortcut);
    void close();
    /// Closes and drops the panel and the items (feature switched off).
    void tearDown();

    // The steps the event sources drive; public so that each can be driven alone.
    void tick();
    /// A key pressed while open, by virtual key code and the characters it types; always consumed.
    bool handleKey(uint32_t keyCode, const QString& characters);
    void checkRelease();
    /// A click in the panel at the current pointer location.
    void click(bool right);

    // Outside facts, replaceable (tests): the pointer and the visible frame of the
    // screen under it, both with y upwards, and the last other front application.
    std::function<QPointF()> pointerLocation;
    std::function<std::optional<QRectF>()> visibleFrame;
    std::function<Platform::AppRef()> lastFrontmost;
    /// A monotonic clock in milliseconds, for the quick-release rule.
    std::function<qint64()> clockMs;
    /// Replaces running a chosen item (tests observe it).
    std::function<void(const RadialItem&)> performHook;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makePanel();
    void startTracking();
    void stopTracking();
    void setHighlight(std::optional<int> index);
    void choose(int index);
    void show(const std::vector<RadialItem>& items, const std::optional<QString>& submenu);
    void dismissPanel();
    bool modifiersDown() const;
    QRect panelFrame() const;

    Context m_context;
    QPointer<FloatingPanel> m_panel;
    RadialMenuView* m_view = nullptr;
    bool m_isOpen = false;
    QPointF m_center;
    QPointF m_anchor;
    bool m_armed = false;
    RadialMode m_mode = RadialMode::adaptive;
    uint64_t m_requiredModifiers = 0;
    qint64 m_openedAtMs = 0;
    std::vector<RadialItem> m_rootItems;
    QTimer m_timer;
    QMetaObject::Connection m_activationObserver;
    int m_clickListener = 0;
};

}  // namespace quillmar
