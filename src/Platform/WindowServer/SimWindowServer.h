#pragma once

#include "Platform/Accessibility/UIElement.h"
#include "Platform/WindowServer/WindowServer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace quillmar::Platform {

class SimWindowWorld;

/// A simulated window: its window-server entry and its accessibility element in one.
/// Tests arrange its attributes and read back what was written to it.
class SimWindow : public UIElement {
public:
    SimWindow(SimWindowWorld& world, uint32_t id, int32_t pid, QRectF frame);

    const uint32_t id;
    const int32_t pid;

    QRectF frame() const;
    void setFrame(QRectF frame);

    // Arranged by tests.
    std::atomic<int> layer{0};
    std::atomic<bool> onScreen{true};
    std::atomic<bool> minimized{false};
    std::atomic<bool> fullScreen{false};
    std::atomic<bool> positionSettable{true};
    std::atomic<bool> sizeSettable{true};
    /// Whether the settability question itself fails.
    std::atomic<bool> settableQueryFails{false};
    /// The height of the window manager's title bar above the frame (none by default).
    std::atomic<double> titleBar{0};
    /// Smallest size the application accepts; writes below it stop there.
    QSizeF minimumSize{1, 1};
    double alpha = 1.0;
    QString title;
    /// The program class the window names (its process may be unknown: pid 0).
    QString windowClass;
    QString role = QStringLiteral("AXWindow");
    QString subrole = QStringLiteral("AXStandardWindow");

    // Counted for tests and benchmarks.
    std::atomic<int> positionWrites{0};
    std::atomic<int> sizeWrites{0};

    std::optional<UIValue> attribute(const QString& name) override;
    bool performAction(const QString&) override { return false; }
    void setMessagingTimeout(double seconds) override { messagingTimeout = seconds; }
    std::atomic<double> messagingTimeout{0};
    bool setAttribute(const QString& name, const UIValue& value) override;
    std::optional<bool> isAttributeSettable(const QString& name) override;
    int64_t processIdentifier() override { return pid; }
    std::optional<uint32_t> windowNumber() override;

private:
    SimWindowWorld& m_world;
    mutable std::mutex m_lock;
    QRectF m_frame;  // top-left origin, with the frame
};

/// The element of a simulated application: its windows, focused and main window and
/// the enhanced-interface switch, all read from the world.
class SimApplicationElement : public UIElement {
public:
    SimApplicationElement(SimWindowWorld& world, int32_t pid) : m_world(world), m_pid(pid) {}
    std::optional<UIValue> attribute(const QString& name) override;
    bool performAction(const QString&) override { return false; }
    void setMessagingTimeout(double) override {}
    bool setAttribute(const QString& name, const UIValue& value) override;
    std::optional<bool> isAttributeSettable(const QString& name) override;
    int64_t processIdentifier() override { return m_pid; }
    UIElementRef elementAtPosition(QPointF point) override;

    std::atomic<bool> enhancedUserInterface{false};
    std::atomic<int> enhancedUserInterfaceWrites{0};
    /// An element that answers for a point instead of the window (a title-bar button).
    std::function<UIElementRef(QPointF)> hitTest;

private:
    SimWindowWorld& m_world;
    int32_t m_pid;
};

/// The simulated windows and screens that the window server and the applications'
/// elements show.
class SimWindowWorld {
public:
    /// Adds a window in front of all others; `frame` has its origin at the top left.
    std::shared_ptr<SimWindow> addWindow(int32_t pid, QRectF frame, const QString& title = {});
    void removeWindow(uint32_t id);
    void bringToFront(uint32_t id);
    std::shared_ptr<SimWindow> window(uint32_t id) const;
    /// Front to back.
    std::vector<std::shared_ptr<SimWindow>> windows() const;
    std::shared_ptr<SimApplicationElement> application(int32_t pid);

    void setScreens(std::vector<ScreenInfo> screens);
    std::vector<ScreenInfo> screens() const;

    /// The focused window of each application (by process), if any.
    void setFocused(int32_t pid, uint32_t id);
    std::optional<uint32_t> focused(int32_t pid) const;
    /// The application's main window when it differs from the focused one.
    void setMain(int32_t pid, uint32_t id);
    std::optional<uint32_t> mainWindow(int32_t pid) const;

    /// Whether window elements tell their numbers (the platform's lookup exists).
    std::atomic<bool> windowNumbersAvailable{true};
    std::atomic<bool> spacesAvailable{true};
    std::map<uint32_t, std::vector<uint64_t>> windowSpaces;
    VisibleSpaces visible;
    /// The desktops a window manager offers to switch between (0: it offers none), the
    /// one shown, and whether it can show the desktop and does now.
    std::atomic<int> desktopCount{0};
    std::atomic<int> currentDesktop{0};
    std::atomic<bool> showDesktopSupported{false};
    std::atomic<bool> showingDesktop{false};

private:
    mutable std::recursive_mutex m_lock;
    std::vector<std::shared_ptr<SimWindow>> m_windows;  // front to back
    std::map<int32_t, std::shared_ptr<SimApplicationElement>> m_apps;
    std::map<int32_t, uint32_t> m_focused;
    std::map<int32_t, uint32_t> m_main;
    std::vector<ScreenInfo> m_screens;
    uint32_t m_nextId = 100;
};

class SimWindowServer : public WindowServer {
public:
    explicit SimWindowServer(std::shared_ptr<SimWindowWorld> world) : m_world(std::move(world)) {}
    std::vector<WindowInfo> list(bool onScreenOnly) override;
    std::optional<WindowInfo> info(uint32_t id) override;
    uint32_t windowNumberAt(QPointF point, HitTest mode = HitTest::topmost) override;
    std::vector<ScreenInfo> screens() override { return m_world->screens(); }
    bool hasWindowNumbers() override { return m_world->windowNumbersAvailable; }
    std::optional<std::vector<uint64_t>> spaces(uint32_t id) override;
    std::optional<VisibleSpaces> visibleSpaces() override;
    std::optional<QImage> captureWindow(uint32_t id, bool retina) override;
    bool activate(uint32_t id) override;
    bool canSwitchSpaces() override { return m_world->desktopCount > 0; }
    bool switchSpace(int delta) override {
        const int next = m_world->currentDesktop + delta;
        if (next < 0 || next >= m_world->desktopCount) return false;
        m_world->currentDesktop = next;
        return true;
    }
    bool toggleShowDesktop() override {
        if (!m_world->showDesktopSupported) return false;
        m_world->showingDesktop = !m_world->showingDesktop;
        return true;
    }
    void leaveShowDesktop() override { m_world->showingDesktop = false; }
    /// Windows of this process count as shown while tests keep them in `stillMapped`.
    std::optional<bool> isMapped(uint64_t nativeWindow) override;
    /// Arranged by tests: native windows the simulated server has not hidden yet;
    /// `mappedQueries` counts the questions.
    void setStillMapped(std::set<uint64_t> windows);
    int mappedQueries() const { return m_mappedQueries; }

private:
    std::shared_ptr<SimWindowWorld> m_world;
    mutable std::mutex m_mappedLock;
    std::set<uint64_t> m_stillMapped;
    std::atomic<int> m_mappedQueries{0};
};

}  // namespace quillmar::Platform
