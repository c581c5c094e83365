#include "Platform/Events/HeldModifiers.h"

#include "Platform/X11/XDisplay.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <optional>
#include <utility>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {

bool isDown(const char* keys, unsigned char key) { return keys[key / 8] & (1 << (key % 8)); }

/// Whether the input device is one of the server's XTest devices (the server marks them).
bool isXTestDevice(Display* display, int device, Atom mark) {
    if (mark == 0) return false;
    int count = 0;
    Atom* properties = XIListProperties(display, device, &count);
    const bool marked = properties && std::find(properties, properties + count, mark) != properties + count;
    if (properties) XFree(properties);
    return marked;
}

}  // namespace

HeldModifiers::HeldModifiers(Display* display) : m_display(display) {
    int major = 2, minor = 0;
    m_xinput = X11::inputExtension(display, major, minor).has_value();
    if (m_xinput) openWatch();
}

HeldModifiers::~HeldModifiers() {
    for (unsigned char key : m_pressedBack) release(key);
    if (!m_pressedBack.empty()) XFlush(m_display);
    m_notifier.reset();
    if (m_watch) X11::closeDisplay(m_watch);
}

void HeldModifiers::openWatch() {
    m_watch = X11::openDisplay(QByteArray(DisplayString(m_display)));
    if (!m_watch) return;
    // Raw events reach a client that asks for 2.2 whoever holds the keyboard (a hold of ours).
    int major = 2, minor = 2;
    const std::optional<int> opcode = X11::inputExtension(m_watch, major, minor);
    if (opcode) m_watchOpcode = *opcode;
    if (!opcode || major * 100 + minor < 202) {
        X11::closeDisplay(m_watch);
        m_watch = nullptr;
        return;
    }
    const Atom mark = XInternAtom(m_watch, "XTEST Device", True);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(m_watch, XIAllDevices, &count);
    for (int i = 0; i < count; ++i)
        if (devices[i].use == XISlaveKeyboard && isXTestDevice(m_watch, devices[i].deviceid, mark))
            m_xtestDevices.insert(devices[i].deviceid);
    if (devices) XIFreeDeviceInfo(devices);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(m_watch, DefaultRootWindow(m_watch), &mask, 1);
    XSync(m_watch, False);
    // Read as they come, so that none pile up between two postings.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_watch), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { countReleases(false); });
    }
}

void HeldModifiers::countReleases(bool sync) {
    std::lock_guard lock(m_watchLock);
    if (!m_watch) return;
    if (X11::isLost(m_watch)) {
        if (m_notifier) m_notifier->setEnabled(false);  // its socket stays readable for ever
        return;
    }
    if (sync) XSync(m_watch, False);
    while (XPending(m_watch)) {
        XEvent e;
        XNextEvent(m_watch, &e);
        XGenericEventCookie* cookie = &e.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_watchOpcode ||
            !XGetEventData(m_watch, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (raw->evtype == XI_RawKeyRelease && m_xtestDevices.count(raw->sourceid) && raw->detail < 256)
            ++m_releases[static_cast<unsigned char>(raw->detail)];
        XFreeEventData(m_watch, cookie);
    }
}

long HeldModifiers::releasesOf(unsigned char key) {
    std::lock_guard lock(m_watchLock);
    const auto it = m_releases.find(key);
    return it == m_releases.end() ? 0 : it->second;
}

void HeldModifiers::ownRelease(unsigned char key) {
    for (SetAside& entry : m_setAside)
        if (entry.key == key && entry.byTool) ++entry.ours;
}

std::vector<unsigned char> HeldModifiers::modifierKeys() const {
    std::vector<unsigned char> keys;
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map) return keys;
    const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
    for (int mod = 0; mod < 8; ++mod) {
        if (mod == LockMapIndex) continue;
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode key = map->modifiermap[mod * map->max_keypermod + k];
            if (key != 0 && key != numLock) keys.push_back(key);
        }
    }
    XFreeModifiermap(map);
    return keys;
}

std::set<unsigned char> HeldModifiers::keysDown(bool xtest) const {
    std::set<unsigned char> down;
    if (!m_xinput) return down;
    const Atom mark = XInternAtom(m_display, "XTEST Device", True);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& info = devices[i];
        if (info.use != XISlaveKeyboard || !info.enabled ||
            isXTestDevice(m_display, info.deviceid, mark) != xtest)
            continue;
        XDevice* device = XOpenDevice(m_display, XID(info.deviceid));
        if (!device) continue;
        if (XDeviceState* state = XQueryDeviceState(m_display, device)) {
            auto* cls = reinterpret_cast<XInputClass*>(state->data);
            for (int c = 0; c < state->num_classes; ++c) {
                if (cls->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<XKeyState*>(cls);
                    for (int key = 8; key < 256; ++key)
                        if (isDown(keys->keys, static_cast<unsigned char>(key)))
                            down.insert(static_cast<unsigned char>(key));
                }
                cls = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(cls) + cls->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(m_display, device);
    }
    if (devices) XIFreeDeviceInfo(devices);
    return down;
}

void HeldModifiers::release(unsigned char key) { XTestFakeKeyEvent(m_display, key, False, CurrentTime); }

void HeldModifiers::setAside(const std::set<unsigned char>& ours) {
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    std::optional<std::set<unsigned char>> byTools;  // asked only when a key is held
    for (unsigned char key : modifierKeys()) {
        if (!isDown(keys, key) || ours.count(key)) continue;
        if (!byTools) {
            byTools = keysDown(true);
            // The releases made until the keymap was read are not the holder's letting go.
            countReleases(false);
        }
        // One of ours pressed back for the user is down on XTest's device too, but a keyboard
        // holds it: released now, it is set aside like the rest. A key set aside before and
        // pressed again since is released again.
        const bool byTool = byTools->count(key) && !m_pressedBack.count(key);
        m_pressedBack.erase(key);
        auto known = std::find_if(m_setAside.begin(), m_setAside.end(),
                                  [key](const SetAside& entry) { return entry.key == key; });
        // Down again since it was set aside: held anew, so what went before no longer counts.
        if (known == m_setAside.end())
            m_setAside.push_back({key, byTool, releasesOf(key), 0, m_serverHeld});
        else
            *known = {key, known->byTool || byTool, releasesOf(key), 0, m_serverHeld};
        release(key);
        ownRelease(key);
    }
}

void HeldModifiers::giveBack() {
    if (m_setAside.empty()) return;
    const std::set<unsigned char> held = keysDown(false);
    const bool byTool =
        std::any_of(m_setAside.begin(), m_setAside.end(), [](const SetAside& entry) { return entry.byTool; });
    char keys[32] = {};
    if (byTool) {
        // Our own releases reach the count first; whatever the holder did until now too.
        XSync(m_display, False);
        countReleases(true);
        XQueryKeymap(m_display, keys);
    }
    std::vector<SetAside> givenToTool;
    for (const SetAside& entry : m_setAside) {
        if (entry.byTool) {
            // Let go of while set aside (its release went to a key already up), or down again
            // already (pressed anew: ours would be a repeat the holder never lets go of).
            if (m_watch && releasesOf(entry.key) - entry.released > entry.ours) continue;
            if (isDown(keys, entry.key)) continue;
        } else if (!held.count(entry.key)) {
            continue;
        }
        XTestFakeKeyEvent(m_display, entry.key, True, CurrentTime);
        // The program that held it lets go of it itself; a keyboard's key is watched.
        if (!entry.byTool)
            m_pressedBack.insert(entry.key);
        else
            givenToTool.push_back(entry);
    }
    if (!givenToTool.empty() && m_watch) {
        // A holder that let go between the count and our press went to a key still up: ours
        // would stay down. Let go of again, it is up whichever came first.
        XSync(m_display, False);
        countReleases(true);
        for (const SetAside& entry : givenToTool)
            if (releasesOf(entry.key) - entry.released > entry.ours) release(entry.key);
    }
    m_setAside.clear();
    XFlush(m_display);
}

void HeldModifiers::giveBackHeld(bool stillHeld) {
    if (!std::exchange(m_serverHeld, false)) return;
    const bool any = std::any_of(m_setAside.begin(), m_setAside.end(),
                                 [](const SetAside& entry) { return entry.whileHeld; });
    if (!any) return;
    if (!stillHeld) {
        for (SetAside& entry : m_setAside) entry.whileHeld = false;
        return;
    }
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    const std::set<unsigned char> held = keysDown(false);
    for (auto it = m_setAside.begin(); it != m_setAside.end();) {
        if (!it->whileHeld) {
            ++it;
            continue;
        }
        // A program's key is still down for it; one of a keyboard only while that holds it.
        // Already down (our replay of the user's kept keys left it so): not pressed twice.
        if (it->byTool ? !isDown(keys, it->key) : held.count(it->key) > 0) {
            XTestFakeKeyEvent(m_display, it->key, True, CurrentTime);
            if (!it->byTool) m_pressedBack.insert(it->key);
        }
        it = m_setAside.erase(it);
    }
    XFlush(m_display);
}

bool HeldModifiers::releaseLetGo() {
    if (m_pressedBack.empty()) return false;
    // The keyboard's own release already reached the programs; ours only clears the
    // press that XTest's device still holds, which would swallow its next press.
    const std::set<unsigned char> held = keysDown(false);
    for (auto it = m_pressedBack.begin(); it != m_pressedBack.end();) {
        if (held.count(*it)) {
            ++it;
            continue;
        }
        release(*it);
        it = m_pressedBack.erase(it);
    }
    XFlush(m_display);
    return !m_pressedBack.empty();
}

}  // namespace quillmar::Platform
