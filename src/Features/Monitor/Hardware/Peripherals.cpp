#include "Features/Monitor/Hardware/Peripherals.h"

#include "Core/Format.h"

#include <algorithm>
#include <cmath>

namespace quillmar {
namespace {

const QStringList& kindNames() {
    static const QStringList names = {QStringLiteral("mouse"),    QStringLiteral("keyboard"),
                                      QStringLiteral("trackpad"), QStringLiteral("headphones"),
                                      QStringLiteral("speaker"),  QStringLiteral("gamepad"),
                                      QStringLiteral("pencil"),   QStringLiteral("other")};
    return names;
}

template <typename T, typename Name>
void sortByName(std::vector<T>& list, Name name) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return Format::compareNames(name(a), name(b)) < 0; });
}

QString trimmed(const QString& text) {
    // White space other than line breaks, at both ends.
    int start = 0, end = int(text.size());
    auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

}  // namespace

std::optional<double> Peripheral::lowestLevel() const {
    std::optional<double> low;
    for (const auto& v : {level, left, right}) {
        if (v && (!low || *v < *low)) low = v;
    }
    return low;
}

QString Peripheral::rawValue(Kind kind) { return kindNames().value(int(kind)); }

std::optional<Peripheral::Kind> Peripheral::kindFromRaw(const QString& raw) {
    int i = int(kindNames().indexOf(raw));
    if (i < 0) return std::nullopt;
    return Kind(i);
}

QString PeripheralReader::identity(const QString& address, const QString& name) {
    if (!address.isEmpty()) return address.toLower().replace(u'-', u':');
    return name.toLower();
}

Peripheral::Kind PeripheralReader::kind(std::optional<int> usagePage, std::optional<int> usage,
                                        const QString& name) {
    using K = Peripheral::Kind;
    const QString n = name.toLower();
    if (n.contains(u"trackpad")) return K::trackpad;
    if (n.contains(u"mouse")) return K::mouse;
    if (n.contains(u"keyboard")) return K::keyboard;
    if (!usagePage) return K::other;
    if (*usagePage == 13 && usage == 5) return K::trackpad;
    if (*usagePage == 1 && usage == 2) return K::mouse;
    if (*usagePage == 1 && usage == 5) return K::gamepad;
    if (*usagePage == 1 && usage == 6) return K::keyboard;
    return K::other;
}

Peripheral::Kind PeripheralReader::kind(const std::optional<QString>& minorType, const QString& name) {
    using K = Peripheral::Kind;
    const QString t = minorType.value_or(QString()).toLower();
    const QString n = name.toLower();
    if (t.contains(u"headphon") || t.contains(u"headset") || n.contains(u"airpods") || n.contains(u"beats"))
        return K::headphones;
    if (t.contains(u"speaker")) return K::speaker;
    if (t.contains(u"mouse") || n.contains(u"mouse")) return K::mouse;
    if (t.contains(u"keyboard") || n.contains(u"keyboard")) return K::keyboard;
    if (t.contains(u"trackpad") || n.contains(u"trackpad")) return K::trackpad;
    if (t.contains(u"gamepad") || t.contains(u"joystick") || n.contains(u"controller")) return K::gamepad;
    if (n.contains(u"pencil")) return K::pencil;
    return K::other;
}

std::vector<Peripheral> PeripheralReader::registryBatteries(Platform::Hardware& hardware) {
    std::vector<Peripheral> out;
    for (const Platform::AccessoryBattery& a : hardware.accessoryBatteries()) {
        if (a.name.isEmpty() || !a.percent) continue;
        const double percent = *a.percent;
        if (!(percent >= 0 && percent <= 100)) continue;
        Peripheral p;
        p.id = identity(a.serial, a.name);
        p.name = a.name;
        // What the system calls the device decides where it says; else the
        // name, with the wireless naming rules as a second opinion.
        p.kind = a.type.isEmpty() ? Peripheral::Kind::other : kind(a.type, a.name);
        if (p.kind == Peripheral::Kind::other) p.kind = kind(std::nullopt, std::nullopt, a.name);
        if (p.kind == Peripheral::Kind::other) p.kind = kind(std::nullopt, a.name);
        p.level = percent / 100;
        out.push_back(p);
    }
    // The kernel's list and the power daemon's may both hold a device.
    return merge({out});
}

std::optional<QString> PeripheralReader::speedLabel(double megabits) {
    struct Label {
        double speed;
        const char* text;
    };
    static const Label labels[] = {{1.5, "1.5 Mb/s"}, {12, "12 Mb/s"},    {480, "480 Mb/s"},
                                   {5000, "5 Gb/s"},  {10000, "10 Gb/s"}, {20000, "20 Gb/s"}};
    for (const Label& l : labels) {
        if (std::abs(megabits - l.speed) < 0.01) return QString::fromUtf8(l.text);
    }
    return std::nullopt;
}

std::optional<USBDevice> PeripheralReader::usbDevice(const Platform::USBDeviceInfo& info) {
    if (info.builtIn || (info.vendorId == 0 && info.productId == 0)) return std::nullopt;
    if (info.deviceClass == 9 || info.deviceClass == 17) return std::nullopt;
    const QString name = trimmed(info.product);
    if (name.isEmpty()) return std::nullopt;
    USBDevice d;
    d.id = info.id;
    d.name = name;
    if (!info.manufacturer.isEmpty()) d.vendor = info.manufacturer;
    if (info.speedMbps) d.speed = speedLabel(*info.speedMbps);
    return d;
}

std::vector<USBDevice> PeripheralReader::usbDevices(Platform::Hardware& hardware) {
    std::vector<USBDevice> out;
    auto list = hardware.usbDevices();
    if (!list) return out;
    std::vector<uint64_t> seen;
    for (const Platform::USBDeviceInfo& info : *list) {
        if (std::find(seen.begin(), seen.end(), info.id) != seen.end()) continue;
        seen.push_back(info.id);
        if (auto d = usbDevice(info)) out.push_back(*d);
    }
    sortByName(out, [](const USBDevice& d) { return d.name; });
    return out;
}

std::vector<Peripheral> PeripheralReader::merge(const std::vector<std::vector<Peripheral>>& lists) {
    std::vector<Peripheral> result;
    for (const auto& list : lists) {
        for (const Peripheral& device : list) {
            auto same = std::find_if(result.begin(), result.end(), [&](const Peripheral& p) {
                return p.id == device.id || p.name.compare(device.name, Qt::CaseInsensitive) == 0;
            });
            if (same == result.end()) {
                result.push_back(device);
                continue;
            }
            if (same->kind == Peripheral::Kind::other) same->kind = device.kind;
            if (!same->level) same->level = device.level;
            if (!same->left) same->left = device.left;
            if (!same->right) same->right = device.right;
            if (!same->caseLevel) same->caseLevel = device.caseLevel;
        }
    }
    sortByName(result, [](const Peripheral& p) { return p.name; });
    return result;
}

}  // namespace quillmar
