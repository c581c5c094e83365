#pragma once

#include "Platform/Accessibility/UIElement.h"
#include "Platform/WindowServer/WindowServer.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

/// Access to other applications' windows: accessibility readers and window
/// finders (`AX`), the window list (`WindowServer`) and the platform's window
/// lookups that have no public form elsewhere (`PrivateAPI`). Stateless; any thread.
namespace quillmar::AX {

using Platform::UIElementRef;
using Platform::UIValue;

/// The messaging time-out every element handed out here carries.
constexpr double kMessagingTimeout = 0.35;

std::optional<QString> string(const UIElementRef& element, const QString& name);
std::optional<bool> boolValue(const UIElementRef& element, const QString& name);
UIElementRef element(const UIElementRef& element, const QString& name);
std::vector<UIElementRef> elements(const UIElementRef& element, const QString& name);
/// Several attributes at once: one slot per name, absent where a read failed.
std::vector<std::optional<UIValue>> values(const UIElementRef& element, const QStringList& names);
std::optional<QPointF> point(const std::optional<UIValue>& value);
std::optional<QSizeF> size(const std::optional<UIValue>& value);
/// The application element of a process, with the given messaging time-out.
UIElementRef application(int64_t pid, double timeout = kMessagingTimeout);

/// The window that holds `element` (itself when it is a window), looking at most
/// eight parents up; none when the walk reaches the application.
UIElementRef window(const UIElementRef& element, int64_t pid);
/// An application's window matched by window-server number, else by a frame
/// (top-left origin) within 2 points; for a window without a process (`pid` 0), the
/// window with that number.
UIElementRef window(int64_t pid, uint32_t id, std::optional<QRectF> frameHint, double timeout);

}  // namespace quillmar::AX

namespace quillmar::WindowServer {

using Info = Platform::WindowInfo;

std::vector<Info> list(bool onScreenOnly);
std::optional<Info> info(uint32_t id);
/// The topmost window under a point (top-left origin) when it is an ordinary
/// window of another process at least 80 × 80; none otherwise.
std::optional<Info> normalWindow(QPointF point);

}  // namespace quillmar::WindowServer

namespace quillmar {
class SerialQueue;
/// The serial queue "com.quillmar.windows.actions" for accessibility work that
/// must stay off the event path: snapping and the window actions.
SerialQueue& windowActionsQueue();
/// The height of the primary screen, which flips between the screens' space
/// (bottom-left origin) and the window server's (top-left origin).
double primaryScreenHeight();
/// Gives kept events back to the applications, marked as our own so that no tap
/// takes them again.
void postMarked(std::initializer_list<Platform::EventRef> events);
}  // namespace quillmar

namespace quillmar::PrivateAPI {

/// The window-server number of a window element; none where the platform
/// cannot tell it or the element is no window.
std::optional<uint32_t> axGetWindow(const Platform::UIElementRef& element);
bool hasAxGetWindow();
std::optional<QImage> captureWindow(uint32_t id, bool retina);
std::optional<std::vector<uint64_t>> spaces(uint32_t id);
std::optional<Platform::VisibleSpaces> visibleSpaces();

}  // namespace quillmar::PrivateAPI
