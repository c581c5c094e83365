#pragma once

#include "Platform/Accessibility/UIElement.h"

#include <QRectF>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

/// One running regular application, or a program known only by the class of its
/// windows (windows that name no process): then `pid` is a negative key of its own
/// (see `WindowCatalog::classKey`), never a process to signal.
struct AppSnapshot {
    int32_t pid = 0;
    QString name;
    std::optional<QString> bundleID;
    std::optional<QUrl> bundleURL;
    bool isHidden = false;
    bool isActive = false;
    bool operator==(const AppSnapshot&) const = default;
    /// Whether `pid` is a process (not the key of windows without one).
    bool namesProcess() const { return pid > 0; }
};

/// One window that can be switched to.
struct WindowEntry {
    /// Numbers at or above this one are handed out per call to windows the window
    /// server does not number; they are never used to address the window server.
    static constexpr uint32_t kFirstSynthetic = 0xF0000000u;
    /// The order of a window the window server does not list.
    static constexpr int64_t kUnlistedOrder = 9223372036854774807LL;

    uint32_t id = 0;
    int32_t pid = 0;
    QString title;
    QRectF frame;  ///< bottom-left origin, y up
    bool isMinimized = false;
    bool isFullscreen = false;
    bool isOnOtherSpace = false;
    bool isShrunk = false;
    int64_t order = 0;
    Platform::UIElementRef element;

    bool isReal() const { return id < kFirstSynthetic; }
};

/// The running applications and their switchable windows, read afresh on every call
/// from the workspace, the window elements and the window list.
namespace WindowCatalog {

struct Options {
    bool otherSpaces = false;
    bool minimized = false;
};

/// One window element of an application.
struct AXWindow {
    Platform::UIElementRef element;
    std::optional<uint32_t> id;
    QString subrole;
    QString title;
    QRectF frame;  ///< top-left origin, y down
    bool minimized = false;
    bool fullscreen = false;
};

/// The regular applications other than this one, in the workspace's order.
std::vector<AppSnapshot> runningApps();
/// The key that stands for the program of windows without a process with this window
/// class: negative, one per class, the same for the life of this process. Any thread.
int32_t classKey(const QString& windowClass);
/// The window that names no process and has the keyboard now (the workspace's input
/// target where it names windows and no application is in front); 0 otherwise. Main thread.
uint64_t processlessFocus();
/// The programs known only by the class of their ordinary windows that name no process,
/// one each, named by the class; the one whose window is `focusedWindow` is active. Any thread.
std::vector<AppSnapshot> processlessApps(uint64_t focusedWindow);
/// The switchable windows of `apps`; any thread.
std::vector<WindowEntry> windows(const std::vector<AppSnapshot>& apps, Options options);
/// The standard and full-screen windows of one application.
std::vector<AXWindow> standardWindows(int32_t pid);

}  // namespace WindowCatalog

/// What the user picks in the switcher and the previews: bring a window forward,
/// minimise, close, or bring an application forward. Main thread callers; the
/// window work runs on the window-actions queue.
namespace WindowActions {

void focus(const WindowEntry& entry);
void setMinimized(const WindowEntry& entry, bool minimized, std::function<void()> then = {});
void activateApp(int32_t pid);
void close(const WindowEntry& entry);
/// One synchronous focusing pass on the calling thread.
void focusPass(const Platform::UIElementRef& window, int32_t pid);

}  // namespace WindowActions

}  // namespace quillmar
