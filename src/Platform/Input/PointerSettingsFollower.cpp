#include "Platform/Input/PointerSettingsFollower.h"

#include "Platform/Input/X11Input.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XDisplay.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cstring>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace quillmar::Platform {
namespace {
Q_LOGGING_CATEGORY(lcFollower, "quillmar.input.settings")
}  // namespace

PointerSettingsFollower::PointerSettingsFollower() = default;

PointerSettingsFollower::~PointerSettingsFollower() {
    m_notifier.reset();
    if (m_x) {
        X11::forgetErrorsOf(m_x);
        X11::closeDisplay(m_x);
    }
}

bool PointerSettingsFollower::start(const QByteArray& display) {
    if (m_x) return true;
    m_x = X11::openDisplay(display);
    if (!m_x) return false;
    // A device unplugged between its notice and our question is no reason to end.
    X11::recordErrorsOf(m_x);
    int major = 2, minor = 0;
    const std::optional<int> opcode = X11::inputExtension(m_x, major, minor);
    if (opcode) m_opcode = *opcode;
    if (!opcode) {
        X11::forgetErrorsOf(m_x);
        X11::closeDisplay(m_x);
        m_x = nullptr;
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_PropertyEvent);
    XIEventMask selection{XIAllDevices, int(sizeof bits), bits};
    XISelectEvents(m_x, DefaultRootWindow(m_x), &selection, 1);
    XSync(m_x, False);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_x), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    return true;
}

void PointerSettingsFollower::follow(int device) {
    m_target = device;
    // Our own requests may have read notices into the queue, where the socket no longer shows them.
    if (m_x) drain();
}

void PointerSettingsFollower::drain() {
    if (!m_x) return;
    if (X11::isLost(m_x)) {
        m_notifier.reset();
        return;
    }
    while (XPending(m_x)) {
        XEvent e;
        XNextEvent(m_x, &e);
        if (e.type != GenericEvent || e.xcookie.extension != m_opcode) continue;
        if (!XGetEventData(m_x, &e.xcookie)) continue;
        if (e.xcookie.evtype == XI_PropertyEvent) {
            const auto* p = static_cast<const XIPropertyEvent*>(e.xcookie.data);
            // A deleted setting has nothing to copy.
            if (p->what != XIPropertyDeleted) changed(p->deviceid, p->property);
        }
        XFreeEventData(m_x, &e.xcookie);
    }
}

void PointerSettingsFollower::changed(int device, unsigned long property) {
    if (!m_target || device == m_target) return;
    char* name = XGetAtomName(m_x, property);
    if (!name) return;
    const char* setting = nullptr;
    for (const char* n : X11Input::pointerSettingNames())
        if (std::strcmp(n, name) == 0) setting = n;
    XFree(name);
    if (!setting) return;
    bool usersMouse = false;
    for (const X11Input::Device& d : X11Input::pointers(m_x))
        if (d.id == device) usersMouse = X11Input::isUsersMouse(m_x, d);
    if (!usersMouse) return;
    if (X11Input::copyPointerSetting(m_x, device, m_target, setting))
        qCDebug(lcFollower) << "the virtual pointer follows the mouse's" << setting;
}

}  // namespace quillmar::Platform
