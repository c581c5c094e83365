#include "Platform/Displays/HostDisplays.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmar::Platform {
namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(64).trimmed();
}

std::optional<long long> readNumber(const QString& path) {
    bool ok = false;
    const long long v = readFile(path).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

/// A stable 16-bit number for an identification text (the same on every run).
uint32_t numberFor(const QString& text) {
    if (text.isEmpty()) return 0;
    const QByteArray bytes = text.toUtf8();
    return qChecksum(QByteArrayView(bytes));
}

}  // namespace

HostDisplays::HostDisplays(QString sysRoot, std::function<std::vector<Screen>()> screens)
    : m_sys(std::move(sysRoot)), m_screens(std::move(screens)) {
    if (!m_screens && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        auto notify = [this] {
            std::function<void()> handler;
            {
                std::lock_guard lock(m_mutex);
                handler = m_handler;
            }
            if (handler) handler();
        };
        auto watch = [this, notify](QScreen* s) {
            QObject::connect(s, &QScreen::geometryChanged, &m_context, notify);
        };
        for (QScreen* s : QGuiApplication::screens()) watch(s);
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &m_context, [watch, notify](QScreen* s) {
            watch(s);
            notify();
        });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &m_context, notify);
        QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &m_context, notify);
    }
}

HostDisplays::~HostDisplays() = default;

bool HostDisplays::isBuiltInConnector(const QString& name) {
    return name.startsWith(QLatin1String("eDP"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("LVDS"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("DSI"), Qt::CaseInsensitive);
}

std::vector<HostDisplays::Screen> HostDisplays::currentScreens() const {
    if (m_screens) return m_screens();
    std::vector<Screen> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return out;
    for (QScreen* s : QGuiApplication::screens()) {
        out.push_back({s->name(), s->manufacturer(), s->model(), s->serialNumber(), s->geometry(), s});
    }
    return out;
}

uint32_t HostDisplays::idFor(const QString& name) {
    std::lock_guard lock(m_mutex);
    auto it = m_ids.find(name);
    if (it != m_ids.end()) return it->second;
    m_ids[name] = m_nextId;
    return m_nextId++;
}

std::vector<DisplayDescription> HostDisplays::displays() {
    std::vector<DisplayDescription> out;
    for (const Screen& s : currentScreens()) {
        DisplayDescription d;
        d.id = idFor(s.name);
        d.isBuiltIn = isBuiltInConnector(s.name);
        QString name = s.model.isEmpty() ? s.name : s.model;
        if (d.isBuiltIn && s.model.isEmpty()) name = QStringLiteral("Built-in display");
        d.name = name;
        d.vendor = numberFor(s.manufacturer);
        d.model = numberFor(s.model);
        d.serial = numberFor(s.serial);
        d.location = s.name;
        d.bounds = s.geometry;
        out.push_back(d);
    }
    return out;
}

bool HostDisplays::isAsleep(uint32_t) { return false; }

QString HostDisplays::backlightDevice() const {
    QDir dir(m_sys + QStringLiteral("/class/backlight"));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Firmware interfaces know the panel best; raw ones may be one of several outputs.
    for (const char* type : {"firmware", "platform", "raw"}) {
        for (const QString& n : names) {
            const QString folder = dir.filePath(n);
            if (readFile(folder + QStringLiteral("/type")) == type) return folder;
        }
    }
    return {};
}

QString HostDisplays::keyboardDevice() const {
    QDir dir(m_sys + QStringLiteral("/class/leds"));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& n : names) {
        if (n.contains(QLatin1String("kbd_backlight"))) return dir.filePath(n);
    }
    return {};
}

std::optional<double> HostDisplays::readLevel(const QString& folder) {
    if (folder.isEmpty()) return std::nullopt;
    const auto value = readNumber(folder + QStringLiteral("/brightness"));
    const auto maximum = readNumber(folder + QStringLiteral("/max_brightness"));
    if (!value || !maximum || *maximum <= 0 || *value < 0) return std::nullopt;
    return std::clamp(double(*value) / double(*maximum), 0.0, 1.0);
}

bool HostDisplays::writable(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/brightness"));
    // A sysfs attribute without write bits has no store method, even for root.
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || (info.st_mode & 0222) == 0) return false;
    return ::access(path.constData(), W_OK) == 0;
}

bool HostDisplays::writeLevel(const QString& folder, double level) {
    const auto maximum = readNumber(folder + QStringLiteral("/max_brightness"));
    if (!maximum || *maximum <= 0) return false;
    const long long raw = std::llround(std::clamp(level, 0.0, 1.0) * double(*maximum));
    QFile f(folder + QStringLiteral("/brightness"));
    // The kernel takes the value in one write; no truncation or temporary file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::ExistingOnly)) return false;
    const QByteArray text = QByteArray::number(raw) + '\n';
    return f.write(text) == text.size();
}

std::optional<double> HostDisplays::systemBrightness(uint32_t id) {
    bool builtIn = false;
    for (const DisplayDescription& d : displays()) {
        if (d.id == id) builtIn = d.isBuiltIn;
    }
    if (!builtIn) return std::nullopt;
    const QString folder = backlightDevice();
    // A backlight this process may not set is no control: the panel dims in software.
    if (!writable(folder)) return std::nullopt;
    return readLevel(folder);
}

bool HostDisplays::setSystemBrightness(uint32_t id, double level) {
    if (!systemBrightness(id)) return false;
    return writeLevel(backlightDevice(), level);
}

bool HostDisplays::hasKeyboardBacklight() {
    const QString folder = keyboardDevice();
    return writable(folder) && readLevel(folder).has_value();
}

std::optional<double> HostDisplays::keyboardBacklight() { return readLevel(keyboardDevice()); }

bool HostDisplays::setKeyboardBacklight(double level) {
    const QString folder = keyboardDevice();
    if (folder.isEmpty()) return false;
    return writeLevel(folder, level);
}

bool HostDisplays::canDimWithOverlay() {
    if (m_screens || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    const bool composited = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return composited;
}

QScreen* HostDisplays::screen(uint32_t id) {
    for (const Screen& s : currentScreens()) {
        if (idFor(s.name) == id) return s.screen;
    }
    return nullptr;
}

void HostDisplays::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

}  // namespace quillmar::Platform
