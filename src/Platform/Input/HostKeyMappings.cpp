#include "Platform/Input/HostKeyMappings.h"

#include "Base/RestoreGuard.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/Input/EvdevCodes.h"
#include "Platform/X11/XDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>

#include <linux/input-event-codes.h>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {

constexpr uint64_t kF18Usage = 0x70000006D;
constexpr uint16_t kF18KeyCode = 0x4F;

/// The super key's possible sources and the symbols each types when left alone.
struct Source {
    uint16_t evdev;
    std::vector<unsigned long> natural;
};
const std::vector<Source>& sources() {
    static const std::vector<Source> list{
        {KEY_CAPSLOCK, {XK_Caps_Lock}},
        {KEY_RIGHTMETA, {XK_Super_R, XK_Meta_R, XK_Hyper_R}},
        {KEY_RIGHTALT, {XK_Alt_R, XK_Meta_R, XK_ISO_Level3_Shift, XK_Mode_switch, XK_Multi_key}},
        {KEY_RIGHTCTRL, {XK_Control_R}},
        {KEY_RIGHTSHIFT, {XK_Shift_R}},
    };
    return list;
}

int xKeycode(uint16_t evdev) { return int(evdev) + 8; }

uint64_t usageOfSymbol(unsigned long sym) {
    if (sym == XK_F18) return kF18Usage;
    if (const auto code = KeyCodes::fromKeysym(sym))
        if (const auto evdev = EvdevCodes::evdevKey(uint16_t(*code)))
            if (const uint64_t usage = EvdevCodes::usageOfEvdev(*evdev)) return usage;
    // Something with no key of its own: still a remapping of the source.
    return (uint64_t(7) << 32) | 0xFFFF;
}

X11Input::KeyDefinition superDefinition() {
    X11Input::KeyDefinition d;
    d.groups.push_back({QStringLiteral("ONE_LEVEL"), {XK_F18}});
    return d;
}

}  // namespace

std::shared_ptr<HostKeyMappings> HostKeyMappings::open() {
    if (!X11::canOpenDisplay()) return nullptr;
    return std::shared_ptr<HostKeyMappings>(new HostKeyMappings());
}

HostKeyMappings::~HostKeyMappings() = default;

Display* HostKeyMappings::display() {
    std::lock_guard lock(m_lock);
    Display* display = m_display.get();
    if (!m_checked && display) {
        m_checked = true;
        int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        m_usable = XkbQueryExtension(display, &opcode, &event, &error, &major, &minor);
    }
    return m_usable ? display : nullptr;
}

std::optional<std::vector<KeyMappings::Keyboard>> HostKeyMappings::read() {
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return std::nullopt;
    std::vector<Keyboard> out;
    const auto devices = X11Input::keyboards(display);
    for (const X11Input::Device& d : devices) {
        if (X11Input::isOwnDevice(d.name)) continue;
        Keyboard k;
        k.id = QString::number(d.id);
        for (const Source& s : sources()) {
            const unsigned long sym = X11Input::firstSymbol(display, d.id, xKeycode(s.evdev));
            if (sym == 0 || std::find(s.natural.begin(), s.natural.end(), sym) != s.natural.end()) continue;
            k.remaps.push_back({EvdevCodes::usageOfEvdev(s.evdev), usageOfSymbol(sym)});
        }
        out.push_back(k);
    }
    learn(devices);
    return out;
}

bool HostKeyMappings::write(const QString& keyboard, const std::vector<KeyRemap>& remaps) {
    std::lock_guard lock(m_lock);
    bool ok = false;
    const int device = keyboard.toInt(&ok);
    Display* display = this->display();
    if (!ok || !display) return false;
    bool all = true;
    for (const Source& s : sources()) {
        const int code = xKeycode(s.evdev);
        const KeyRemap ours{EvdevCodes::usageOfEvdev(s.evdev), kF18Usage};
        const bool wanted = std::find(remaps.begin(), remaps.end(), ours) != remaps.end();
        const bool mapped = X11Input::firstSymbol(display, device, code) == XK_F18;
        if (wanted && !mapped) {
            const auto before = X11Input::readKey(display, device, code);
            if (!before) return false;
            m_saved.try_emplace({device, code}, *before);
            all = X11Input::writeKey(display, device, code, superDefinition()) && all;
        } else if (!wanted && mapped) {
            // The keyboard gets its own definition back: the one a write replaced, or
            // the layout's after a run that could not put it back itself.
            auto saved = m_saved.find({device, code});
            std::optional<X11Input::KeyDefinition> original;
            if (saved != m_saved.end()) original = saved->second;
            if (!original) original = X11Input::layoutKey(display, code);
            if (!original)
                original = X11Input::KeyDefinition{{{QStringLiteral("ONE_LEVEL"), {s.natural.front()}}}, 0};
            all = X11Input::writeKey(display, device, code, *original) && all;
            if (saved != m_saved.end()) m_saved.erase(saved);
        }
    }
    learn(X11Input::keyboards(display));
    return all;
}

std::vector<QStringList> HostKeyMappings::restoreCommands(const std::vector<Keyboard>& keyboards) {
    std::lock_guard lock(m_lock);
    std::vector<QStringList> out;
    Display* display = this->display();
    if (!display) return out;
    const QString tool = RestoreGuard::restoreTool();
    for (const Keyboard& k : keyboards) {
        bool ok = false;
        const int device = k.id.toInt(&ok);
        if (!ok) continue;
        for (const Source& s : sources()) {
            const int code = xKeycode(s.evdev);
            const KeyRemap ours{EvdevCodes::usageOfEvdev(s.evdev), kF18Usage};
            if (std::find(k.remaps.begin(), k.remaps.end(), ours) != k.remaps.end()) continue;
            if (X11Input::firstSymbol(display, device, code) != XK_F18) continue;
            auto saved = m_saved.find({device, code});
            std::optional<X11Input::KeyDefinition> original;
            if (saved != m_saved.end()) original = saved->second;
            if (!original) original = X11Input::layoutKey(display, code);
            if (!original) continue;
            QStringList command{tool, QStringLiteral("key"), k.id, QString::number(code)};
            command << original->toArguments();
            out.push_back(command);
        }
    }
    return out;
}

void HostKeyMappings::learn(const std::vector<X11Input::Device>& keyboards) {
    Display* display = m_display.ifOpen();
    std::map<QString, std::set<uint16_t>> remapped;
    for (const X11Input::Device& d : keyboards) {
        if (d.node.isEmpty()) continue;
        for (const Source& s : sources())
            if (X11Input::firstSymbol(display, d.id, xKeycode(s.evdev)) == XK_F18)
                remapped[d.node].insert(s.evdev);
    }
    m_remapped = std::move(remapped);
    m_learned = true;
}

std::optional<uint16_t> HostKeyMappings::translate(const QString& node, uint16_t evdev) {
    const auto& list = sources();
    if (std::none_of(list.begin(), list.end(), [evdev](const Source& s) { return s.evdev == evdev; }))
        return std::nullopt;
    std::lock_guard lock(m_lock);
    if (!m_learned) {
        Display* display = this->display();
        if (!display) return std::nullopt;
        learn(X11Input::keyboards(display));
    }
    auto it = m_remapped.find(node);
    if (it == m_remapped.end() || !it->second.count(evdev)) return std::nullopt;
    return kF18KeyCode;
}

}  // namespace quillmar::Platform
