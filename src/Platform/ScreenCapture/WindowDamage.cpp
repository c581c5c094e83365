#include "Platform/ScreenCapture/WindowDamage.h"

#include "Platform/X11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace quillmar::Platform {

bool WindowDamage::open(Display* display) {
    m_display = display;
    m_event = -1;
    int event = 0, error = 0, major = 1, minor = 1;
    // The version is agreed on before any other request; the library then turns the
    // server's reports into events of its own.
    if (!XDamageQueryExtension(display, &event, &error) || !XDamageQueryVersion(display, &major, &minor))
        return false;
    m_event = event;
    return true;
}

unsigned long WindowDamage::watch(unsigned long window) const {
    if (m_event < 0) return 0;
    return XDamageCreate(m_display, window, XDamageReportRawRectangles);
}

void WindowDamage::unwatch(unsigned long damage) const {
    if (m_event < 0 || !damage) return;
    XDamageDestroy(m_display, damage);
    X11::takeError(m_display);  // gone with its window already
}

std::optional<WindowDamage::Drawn> WindowDamage::notice(const XEvent& event) const {
    if (m_event < 0 || event.type != m_event + XDamageNotify) return std::nullopt;
    const auto& drawn = reinterpret_cast<const XDamageNotifyEvent&>(event);
    return Drawn{drawn.drawable, QRect(drawn.area.x, drawn.area.y, drawn.area.width, drawn.area.height)};
}

}  // namespace quillmar::Platform
