#pragma once

#include "Platform/WindowServer/WindowServer.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <vector>

namespace quillmar::Platform {

class WaylandWorkspace;

/// The window list of a Wayland desktop whose compositor lists its windows to other
/// programs (see `WaylandWorkspace`), and the screens as Qt's Wayland platform knows them.
///
/// A window's number is the workspace's window id and its `pid` the key of its application
/// there (negative: the protocol names no process), its class its app id. The compositor
/// tells neither where a window stands nor how they are stacked: `bounds` are empty, and the
/// list puts the window with the keyboard first, the others newest first. Bringing forward
/// and closing go to the compositor; there are no window images, desktops or hit tests.
/// The list and the screens are copied on the main thread, so any thread may read them.
class WaylandWindowServer : public QObject, public WindowServer {
    Q_OBJECT
public:
    explicit WaylandWindowServer(std::shared_ptr<WaylandWorkspace> workspace);
    ~WaylandWindowServer() override;

    std::vector<WindowInfo> list(bool onScreenOnly) override;
    std::optional<WindowInfo> info(uint32_t id) override;
    uint32_t windowNumberAt(QPointF, HitTest) override { return 0; }
    std::vector<ScreenInfo> screens() override;
    bool hasWindowNumbers() override { return false; }
    std::optional<std::vector<uint64_t>> spaces(uint32_t) override { return std::nullopt; }
    std::optional<VisibleSpaces> visibleSpaces() override { return std::nullopt; }
    std::optional<QImage> captureWindow(uint32_t, bool) override { return std::nullopt; }
    /// False when the window is not listed; the request itself goes out on the main thread.
    bool activate(uint32_t id) override;
    bool close(uint32_t id) override;

private:
    void copyWindows();
    void copyScreens();
    bool request(uint32_t id, bool close);

    std::weak_ptr<WaylandWorkspace> m_workspace;
    mutable std::mutex m_lock;
    std::vector<WindowInfo> m_windows;
    std::vector<ScreenInfo> m_screens;
};

}  // namespace quillmar::Platform
