#pragma once

#include "Features/WindowLayout/DockSupport.h"
#include "Features/WindowLayout/WindowCatalog.h"
#include "Platform/Events/Events.h"

#include <QObject>
#include <QPointF>
#include <QUrl>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

/// A plain left click on the Dock icon of the application that is already in front
/// minimises its windows (and a later one brings them back), hides it, or brings its
/// back-most window forward, as the windows preferences say. The Dock still gets the
/// click; nothing is shown. Main thread.
class DockClicks : public QObject {
    Q_OBJECT
public:
    DockClicks();
    static DockClicks& shared();

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    /// The tap handler; `event->location` is in bottom-left coordinates.
    void handle(uint32_t type, const Platform::EventRef& event);

    /// What was under a press.
    struct Snapshot {
        std::optional<QUrl> url;
        std::vector<WindowCatalog::AXWindow> windows;
    };

    static constexpr double kDragTolerance = 6;
    static constexpr double kClickLimit = 1.5;
    static constexpr double kPreviewMargin = 4;
    static constexpr double kItemMargin = 2;
    static constexpr double kRepeatGuard = 0.25;
    static constexpr double kSecondPass = 0.9;
    static constexpr uint64_t kModifierMask = 0x1E0000;

    /// What the clicks reach outside, replaceable for tests.
    struct Hooks {
        std::function<double()> now;
        std::function<bool()> trusted;
        /// The hit test and the window snapshot, off the main thread; `done` runs on it.
        std::function<void(std::function<Snapshot()> work, std::function<void(std::optional<Snapshot>)> done)>
            background;
        /// Window work, in order, off the main thread; `delay` seconds later when given.
        std::function<void(double delay, std::function<void()> work)> windowWork;
        /// One focusing pass on a window of process `pid`; on the window-work thread.
        std::function<void(const Platform::UIElementRef& window, int32_t pid)> focusPass;
        /// Whether a press (bottom-left) falls on the visible preview panel or near it.
        std::function<bool(QPointF)> onPreview;
    };
    Hooks& hooks() { return m_hooks; }

    /// The windows the minimise action minimised, per application (for tests).
    const std::map<int32_t, std::vector<Platform::UIElementRef>>& minimizedByUs() const {
        return m_minimizedByUs;
    }

private:
    struct Press {
        int id = 0;
        QPointF location;  ///< top-left coordinates
        double time = 0;
        int32_t pid = 0;
        std::optional<Snapshot> snapshot;
        bool released = false;
        /// How many clicks had acted when this one came down: its snapshot may predate those.
        uint64_t actedBefore = 0;
        /// The display server's time of the press; 0 when unknown.
        uint32_t serverTime = 0;
    };
    /// What a click's action did to windows, for the clicks pressed before it took effect.
    struct Effect {
        uint64_t acted = 0;
        std::vector<Platform::UIElementRef> minimized, restored;
    };
    void mouseDown(const Platform::Event& event);
    void mouseUp(const Platform::Event& event);
    /// Decides the released clicks at the head of the queue that have their snapshots, in order.
    void decideReady();
    void decide(Press press);
    void acted(Effect effect);
    /// Brings back the windows of a record, and again a moment later should the dock's own
    /// reaction to the same click minimise them once more; forgets the record.
    void bringBack(std::map<int32_t, std::vector<Platform::UIElementRef>>::iterator recorded, double t);

    Hooks m_hooks;
    bool m_enabled = false;
    /// Released clicks still waiting for their snapshots, oldest first, then the press in
    /// progress, if any.
    std::deque<Press> m_presses;
    int m_pressID = 0;
    uint64_t m_acted = 0;
    std::vector<Effect> m_effects;
    struct Handled {
        int32_t pid = 0;
        double time = 0;
    };
    std::optional<Handled> m_lastHandled;
    std::map<int32_t, std::vector<Platform::UIElementRef>> m_minimizedByUs;
    /// Counts the clicks acted on; a second pass runs only while no later click acted.
    std::shared_ptr<std::atomic<uint64_t>> m_actions = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace quillmar
