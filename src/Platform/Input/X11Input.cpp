#include "Platform/Input/X11Input.h"

#include <xkbcommon/xkbcommon.h>
#include <algorithm>
#include <cstring>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace quillmar::Platform::X11Input {
namespace {

std::vector<Device> devicesOf(Display* display, int use) {
    std::vector<Device> out;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (info[i].use != use || !info[i].enabled) continue;
        Device d;
        d.id = info[i].deviceid;
        d.name = QString::fromUtf8(info[i].name);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom node = XInternAtom(display, "Device Node", True);
        if (node && XIGetProperty(display, d.id, node, 0, 1024, False, AnyPropertyType, &type, &format,
                                  &items, &after, &data) == Success) {
            if (data && format == 8)
                d.node = QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
            if (data) XFree(data);
        }
        out.push_back(d);
    }
    if (info) XIFreeDeviceInfo(info);
    return out;
}

/// The modifier a key holds by its symbol, for keys rebuilt from the layout.
unsigned int modifierOf(unsigned long sym) {
    switch (sym) {
        case XK_Caps_Lock: return LockMask;
        case XK_Shift_L:
        case XK_Shift_R: return ShiftMask;
        case XK_Control_L:
        case XK_Control_R: return ControlMask;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R: return Mod1Mask;
        case XK_Super_L:
        case XK_Super_R:
        case XK_Hyper_L:
        case XK_Hyper_R: return Mod4Mask;
        case XK_ISO_Level3_Shift:
        case XK_Mode_switch: return Mod5Mask;
        default: return 0;
    }
}

QString typeForLevels(size_t levels) {
    switch (levels) {
        case 1: return QStringLiteral("ONE_LEVEL");
        case 2: return QStringLiteral("TWO_LEVEL");
        case 3: return QStringLiteral("THREE_LEVEL");
        default: return QStringLiteral("FOUR_LEVEL");
    }
}

}  // namespace

std::vector<Device> keyboards(_XDisplay* display) { return devicesOf(display, XISlaveKeyboard); }
std::vector<Device> pointers(_XDisplay* display) { return devicesOf(display, XISlavePointer); }

bool isOwnDevice(const QString& name) { return name.startsWith(QLatin1String("Quillmar virtual")); }

QStringList KeyDefinition::toArguments() const {
    QStringList out{QString::number(modifiers), QString::number(groups.size())};
    for (const Group& g : groups) {
        out << g.type << QString::number(g.symbols.size());
        for (unsigned long s : g.symbols) out << QString::number(s);
    }
    return out;
}

std::optional<KeyDefinition> KeyDefinition::fromArguments(const QStringList& args) {
    KeyDefinition d;
    int i = 0;
    auto number = [&](bool& ok) -> qulonglong {
        if (i >= args.size()) {
            ok = false;
            return 0;
        }
        return args[i++].toULongLong(&ok);
    };
    bool ok = true;
    d.modifiers = unsigned(number(ok));
    const qulonglong groups = number(ok);
    if (!ok || groups > 4) return std::nullopt;
    for (qulonglong g = 0; g < groups; ++g) {
        if (i >= args.size()) return std::nullopt;
        Group group;
        group.type = args[i++];
        const qulonglong levels = number(ok);
        if (!ok || levels > 8) return std::nullopt;
        for (qulonglong l = 0; l < levels; ++l) group.symbols.push_back((unsigned long)number(ok));
        if (!ok) return std::nullopt;
        d.groups.push_back(group);
    }
    if (i != args.size()) return std::nullopt;
    return d;
}

std::optional<KeyDefinition> readKey(_XDisplay* display, int device, int keycode) {
    XkbDescPtr xkb =
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, unsigned(device));
    if (!xkb) return std::nullopt;
    std::optional<KeyDefinition> out;
    if (keycode >= xkb->min_key_code && keycode <= xkb->max_key_code) {
        KeyDefinition d;
        const int groups = XkbKeyNumGroups(xkb, keycode);
        for (int g = 0; g < groups; ++g) {
            XkbKeyTypePtr type = XkbKeyKeyType(xkb, keycode, g);
            KeyDefinition::Group group;
            if (char* name = type->name ? XGetAtomName(display, type->name) : nullptr) {
                group.type = QString::fromLatin1(name);
                XFree(name);
            }
            for (int l = 0; l < type->num_levels; ++l)
                group.symbols.push_back(XkbKeySymEntry(xkb, keycode, l, g));
            d.groups.push_back(group);
        }
        d.modifiers = xkb->map->modmap ? xkb->map->modmap[keycode] : 0;
        out = d;
    }
    XkbFreeKeyboard(xkb, 0, True);
    return out;
}

unsigned long firstSymbol(_XDisplay* display, int device, int keycode) {
    const auto d = readKey(display, device, keycode);
    if (!d || d->groups.empty() || d->groups.front().symbols.empty()) return 0;
    return d->groups.front().symbols.front();
}

bool writeKey(_XDisplay* display, int device, int keycode, const KeyDefinition& definition) {
    // The key actions too: changing a key's types looks at its actions.
    XkbDescPtr xkb = XkbGetMap(
        display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask | XkbKeyActionsMask, unsigned(device));
    if (!xkb || !xkb->server) {
        if (xkb) XkbFreeKeyboard(xkb, 0, True);
        return false;
    }
    bool ok = false;
    const int groups = std::clamp(int(definition.groups.size()), 1, XkbNumKbdGroups);
    if (keycode >= xkb->min_key_code && keycode <= xkb->max_key_code && xkb->map && xkb->map->modmap) {
        int types[XkbNumKbdGroups] = {};
        for (int g = 0; g < groups; ++g) {
            const KeyDefinition::Group* group =
                g < int(definition.groups.size()) ? &definition.groups[g] : nullptr;
            const size_t levels = group ? std::max<size_t>(1, group->symbols.size()) : 1;
            int index = levels == 1 ? XkbOneLevelIndex : levels == 2 ? XkbTwoLevelIndex : XkbAlphabeticIndex;
            if (group && !group->type.isEmpty()) {
                const Atom name = XInternAtom(display, group->type.toLatin1().constData(), True);
                for (int t = 0; name && t < xkb->map->num_types; ++t)
                    if (xkb->map->types[t].name == name) index = t;
            }
            types[g] = index;
        }
        XkbMapChangesRec changes;
        std::memset(&changes, 0, sizeof changes);
        if (XkbChangeTypesOfKey(xkb, keycode, groups, (1 << groups) - 1, types, &changes) == Success) {
            const int width = XkbKeyGroupsWidth(xkb, keycode);
            KeySym* syms = XkbKeySymsPtr(xkb, keycode);
            for (int g = 0; g < groups; ++g)
                for (int l = 0; l < width; ++l) {
                    const KeyDefinition::Group* group =
                        g < int(definition.groups.size()) ? &definition.groups[g] : nullptr;
                    syms[g * width + l] =
                        group && l < int(group->symbols.size()) ? group->symbols[l] : NoSymbol;
                }
            xkb->map->modmap[keycode] = (unsigned char)definition.modifiers;
            changes.changed |= XkbKeySymsMask | XkbModifierMapMask;
            changes.first_key_sym = (KeyCode)keycode;
            changes.num_key_syms = 1;
            changes.first_modmap_key = (KeyCode)keycode;
            changes.num_modmap_keys = 1;
            ok = XkbChangeMap(display, xkb, &changes);
            XSync(display, False);
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return ok;
}

std::optional<KeyDefinition> layoutKey(_XDisplay* display, int keycode) {
    const Atom namesAtom = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (!namesAtom) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), namesAtom, 0, 1024, False, XA_STRING, &type,
                           &format, &items, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::vector<std::string> parts;
    std::string current;
    for (unsigned long i = 0; i < items; ++i) {
        if (data[i] == 0) {
            parts.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    parts.push_back(current);
    XFree(data);
    parts.resize(5);
    xkb_rule_names names{parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), parts[3].c_str(),
                         parts[4].c_str()};
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return std::nullopt;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::optional<KeyDefinition> out;
    if (keymap) {
        KeyDefinition d;
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, xkb_keycode_t(keycode));
        for (xkb_layout_index_t g = 0; g < layouts; ++g) {
            KeyDefinition::Group group;
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, xkb_keycode_t(keycode), g);
            for (xkb_level_index_t l = 0; l < levels; ++l) {
                const xkb_keysym_t* syms = nullptr;
                const int n = xkb_keymap_key_get_syms_by_level(keymap, xkb_keycode_t(keycode), g, l, &syms);
                group.symbols.push_back(n > 0 ? syms[0] : 0);
            }
            group.type = typeForLevels(group.symbols.size());
            if (g == 0 && !group.symbols.empty()) d.modifiers = modifierOf(group.symbols.front());
            d.groups.push_back(group);
        }
        out = d;
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return out;
}

std::optional<std::vector<double>> property(_XDisplay* display, int device, const char* name, bool* isFloat) {
    const Atom atom = XInternAtom(display, name, True);
    if (!atom) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XIGetProperty(display, device, atom, 0, 64, False, AnyPropertyType, &type, &format, &items, &after,
                      &data) != Success ||
        !data || type == 0)
        return std::nullopt;
    const Atom floatAtom = XInternAtom(display, "FLOAT", True);
    std::vector<double> values;
    const bool floats = floatAtom && type == floatAtom && format == 32;
    for (unsigned long i = 0; i < items; ++i) {
        if (floats)
            values.push_back(reinterpret_cast<float*>(data)[i]);
        else if (format == 8)
            values.push_back(reinterpret_cast<int8_t*>(data)[i]);
        else if (format == 16)
            values.push_back(reinterpret_cast<int16_t*>(data)[i]);
        else
            values.push_back(reinterpret_cast<int32_t*>(data)[i]);
    }
    XFree(data);
    if (isFloat) *isFloat = floats;
    return values;
}

bool setProperty(_XDisplay* display, int device, const char* name, const std::vector<double>& values) {
    const Atom atom = XInternAtom(display, name, True);
    if (!atom) return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XIGetProperty(display, device, atom, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                      &data) != Success ||
        type == 0)
        return false;
    if (data) XFree(data);
    const Atom floatAtom = XInternAtom(display, "FLOAT", True);
    std::vector<unsigned char> buffer(values.size() * size_t(format / 8));
    for (size_t i = 0; i < values.size(); ++i) {
        if (floatAtom && type == floatAtom && format == 32)
            reinterpret_cast<float*>(buffer.data())[i] = float(values[i]);
        else if (format == 8)
            reinterpret_cast<int8_t*>(buffer.data())[i] = int8_t(values[i]);
        else if (format == 16)
            reinterpret_cast<int16_t*>(buffer.data())[i] = int16_t(values[i]);
        else
            reinterpret_cast<int32_t*>(buffer.data())[i] = int32_t(values[i]);
    }
    XIChangeProperty(display, device, atom, type, format, XIPropModeReplace, buffer.data(),
                     int(values.size()));
    XSync(display, False);
    return true;
}

bool copyKeymap(_XDisplay* display, int from, int to) {
    XkbDescPtr map = XkbGetMap(display, XkbAllClientInfoMask | XkbAllServerInfoMask,
                               from < 0 ? unsigned(XkbUseCoreKbd) : unsigned(from));
    if (!map) return false;
    map->device_spec = (unsigned short)to;
    const bool ok = XkbSetMap(display, XkbAllClientInfoMask | XkbAllServerInfoMask, map);
    XkbFreeKeyboard(map, 0, True);
    XSync(display, False);
    return ok;
}

const std::vector<const char*>& pointerSettingNames() {
    static const std::vector<const char*> names = {"libinput Natural Scrolling Enabled",
                                                   "libinput Accel Speed",
                                                   "libinput Accel Profile Enabled",
                                                   "libinput Left Handed Enabled",
                                                   "libinput Scroll Method Enabled",
                                                   "libinput Button Scrolling Button",
                                                   "libinput Middle Emulation Enabled",
                                                   "libinput Horizontal Scroll Enabled",
                                                   "Device Accel Profile",
                                                   "Device Accel Constant Deceleration",
                                                   "Device Accel Adaptive Deceleration",
                                                   "Device Accel Velocity Scaling"};
    return names;
}

bool copyPointerSetting(_XDisplay* display, int from, int to, const char* name) {
    const auto value = property(display, from, name);
    const auto current = value ? property(display, to, name) : std::nullopt;
    if (!current) return false;
    // An unchanged value is not written again: each write is a notice to every listener.
    return current == value || setProperty(display, to, name, *value);
}

int copyPointerSettings(_XDisplay* display, int from, int to) {
    int copied = 0;
    for (const char* name : pointerSettingNames())
        if (copyPointerSetting(display, from, to, name)) ++copied;
    return copied;
}

bool isUsersMouse(_XDisplay* display, const Device& device) {
    // XTest's pointers have no device node; a touch surface taps.
    return !isOwnDevice(device.name) && !device.node.isEmpty() &&
           !property(display, device.id, "libinput Tapping Enabled") &&
           !property(display, device.id, "Synaptics Finger");
}

namespace {
const char* const kLibinputProfile = "libinput Accel Profile Enabled";
const char* const kEvdevProfile = "Device Accel Profile";
}  // namespace

QVariant pointerProperty(_XDisplay* display, int device, const QString& key) {
    if (key == QLatin1String("HIDUseLinearScalingMouseAcceleration")) {
        // libinput's profiles: adaptive, flat (and custom); flat is the linear one.
        const auto p = property(display, device, kLibinputProfile);
        if (!p || p->size() < 2) return {};
        return QVariant((*p)[1] != 0 && (*p)[0] == 0);
    }
    if (key == QLatin1String("HIDMouseAcceleration")) {
        if (property(display, device, kLibinputProfile)) return {};
        const auto p = property(display, device, kEvdevProfile);
        if (!p || p->empty()) return {};
        return QVariant(qlonglong((*p)[0]));
    }
    if (key == QLatin1String("HIDPointerAccelerationType")) {
        // Touch surfaces have tapping; they keep their own feel.
        if (property(display, device, "libinput Tapping Enabled") ||
            property(display, device, "Synaptics Finger"))
            return QVariant(QStringLiteral("HIDTrackpadAcceleration"));
        return {};
    }
    if (key == QLatin1String("VendorID") || key == QLatin1String("ProductID")) {
        const auto p = property(display, device, "Device Product ID");
        if (!p || p->size() < 2) return {};
        return QVariant(qlonglong(key == QLatin1String("VendorID") ? (*p)[0] : (*p)[1]));
    }
    return {};
}

std::optional<bool> naturalScrolling(_XDisplay* display) {
    std::optional<bool> touch;
    for (const Device& d : pointers(display)) {
        if (isOwnDevice(d.name)) continue;
        const auto p = property(display, d.id, "libinput Natural Scrolling Enabled");
        if (!p || p->empty()) continue;
        const bool natural = (*p)[0] != 0;
        if (!property(display, d.id, "libinput Tapping Enabled")) return natural;
        if (!touch) touch = natural;
    }
    return touch;
}

bool setPointerProperty(_XDisplay* display, int device, const QString& key, const QVariant& value) {
    if (key == QLatin1String("HIDUseLinearScalingMouseAcceleration")) {
        const auto p = property(display, device, kLibinputProfile);
        if (!p || p->size() < 2) return false;
        std::vector<double> profile(p->size(), 0);
        profile[value.toBool() ? 1 : 0] = 1;
        return setProperty(display, device, kLibinputProfile, profile);
    }
    if (key == QLatin1String("HIDMouseAcceleration")) {
        if (!property(display, device, kEvdevProfile)) return false;
        return setProperty(display, device, kEvdevProfile, {double(value.toLongLong())});
    }
    return false;
}

}  // namespace quillmar::Platform::X11Input
