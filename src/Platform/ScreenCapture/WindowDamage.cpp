#include "Platform/ScreenCapture/WindowDamage.h"

#include "Platform/X11/X11Connection.h"

#include <QLibrary>

#include <X11/Xlib.h>

#include <mutex>

namespace quillmar::Platform {

namespace {

// The client library's interface (its headers are not needed to build this).
constexpr int kDamageRawRectangles = 0;
constexpr int kDamageNotify = 0;
struct DamageNotifyEvent {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Drawable drawable;
    unsigned long damage;
    int level;
    Bool more;
    Time timestamp;
    XRectangle area;
    XRectangle geometry;
};

struct DamageLibrary {
    Bool (*queryExtension)(Display*, int*, int*) = nullptr;
    Status (*queryVersion)(Display*, int*, int*) = nullptr;
    unsigned long (*create)(Display*, Drawable, int) = nullptr;
    void (*destroy)(Display*, unsigned long) = nullptr;
    bool loaded() const { return queryExtension && queryVersion && create && destroy; }
};

const DamageLibrary& damageLibrary() {
    static DamageLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        static QLibrary file(QStringLiteral("Xdamage"), 1);
        if (!file.load()) return;
        lib.queryExtension =
            reinterpret_cast<decltype(lib.queryExtension)>(file.resolve("XDamageQueryExtension"));
        lib.queryVersion = reinterpret_cast<decltype(lib.queryVersion)>(file.resolve("XDamageQueryVersion"));
        lib.create = reinterpret_cast<decltype(lib.create)>(file.resolve("XDamageCreate"));
        lib.destroy = reinterpret_cast<decltype(lib.destroy)>(file.resolve("XDamageDestroy"));
    });
    return lib;
}

}  // namespace

bool WindowDamage::open(Display* display) {
    m_display = display;
    m_event = -1;
    const DamageLibrary& lib = damageLibrary();
    int event = 0, error = 0, major = 1, minor = 1;
    // The version is agreed on before any other request; the library then turns the
    // server's reports into events of its own.
    if (!lib.loaded() || !lib.queryExtension(display, &event, &error) ||
        !lib.queryVersion(display, &major, &minor))
        return false;
    m_event = event;
    return true;
}

unsigned long WindowDamage::watch(unsigned long window) const {
    if (m_event < 0) return 0;
    const unsigned long damage = damageLibrary().create(m_display, window, kDamageRawRectangles);
    return damage;
}

void WindowDamage::unwatch(unsigned long damage) const {
    if (m_event < 0 || !damage) return;
    damageLibrary().destroy(m_display, damage);
    X11::takeError(m_display);  // gone with its window already
}

std::optional<WindowDamage::Drawn> WindowDamage::notice(const XEvent& event) const {
    if (m_event < 0 || event.type != m_event + kDamageNotify) return std::nullopt;
    const auto& drawn = reinterpret_cast<const DamageNotifyEvent&>(event);
    return Drawn{drawn.drawable, QRect(drawn.area.x, drawn.area.y, drawn.area.width, drawn.area.height)};
}

}  // namespace quillmar::Platform
