#include "Platform/Displays/HostDisplays.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Platform/Displays/Edid.h"
#include "Platform/Hardware/UPowerWatch.h"
#include "Platform/Wayland/WaylandLayerSurface.h"
#include "Platform/X11/XDisplay.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
// Xlib's macros clash with Qt names below.
#undef Bool
#undef Status
#undef None

Q_LOGGING_CATEGORY(lcHostDisplays, "com.quillmar.app.displays")

namespace quillmar::Platform {
namespace {

QByteArray readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(64).trimmed();
}

std::optional<long long> readNumber(const QString& path) {
    bool ok = false;
    const long long v = readSmallFile(path).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kUPower = QStringLiteral("org.freedesktop.UPower");

/// A ramp of nothing but zeros: written, it would black the screen out.
bool allZero(const GammaTable& t) {
    for (const auto* c : {&t.red, &t.green, &t.blue})
        for (float v : *c)
            if (v != 0) return false;
    return true;
}

bool sameRamp(const GammaTable& a, const GammaTable& b) {
    auto quantised = [](const std::vector<float>& c) {
        std::vector<int> out;
        for (float v : c) out.push_back(int(std::lround(double(v) * 65535.0)));
        return out;
    };
    return quantised(a.red) == quantised(b.red) && quantised(a.green) == quantised(b.green) &&
           quantised(a.blue) == quantised(b.blue);
}

}  // namespace

HostDisplays::HostDisplays() : HostDisplays(Options{}) {}

HostDisplays::HostDisplays(Options options) : m_options(std::move(options)) {
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (!m_options.outputs &&
        (m_options.randr || (gui && QGuiApplication::platformName() == QLatin1String("xcb"))))
        m_randr = RandROutputs::open();
    auto notify = [this] {
        std::function<void()> handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_handler;
        }
        if (handler) handler();
    };
    if (m_randr) {
        QObject::connect(m_randr.get(), &RandROutputs::changed, &m_context, notify);
        recoverGamma();
    } else if (!m_options.outputs && gui) {
        auto watch = [this, notify](QScreen* s) {
            QObject::connect(s, &QScreen::geometryChanged, &m_context, notify);
        };
        for (QScreen* s : QGuiApplication::screens()) watch(s);
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &m_context, [watch, notify](QScreen* s) {
            watch(s);
            notify();
        });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &m_context, notify);
    }
}

HostDisplays::~HostDisplays() {
    for (const auto& [channel, fd] : m_fds) ::close(fd);
}

bool HostDisplays::isBuiltInConnector(const QString& name) {
    return name.startsWith(QLatin1String("eDP"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("LVDS"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("DSI"), Qt::CaseInsensitive);
}

QString HostDisplays::connectorKey(const QString& name) {
    QString key = name.toUpper();
    static const QRegularExpression card(QStringLiteral("^CARD\\d+-"));
    key.remove(card);
    key.remove(QLatin1Char('-'));
    for (const char* kind : {"HDMIA", "HDMIB", "DVID", "DVII", "DVIA"})
        if (key.startsWith(QLatin1String(kind)))
            key = key.left(int(strlen(kind)) - 1) + key.mid(int(strlen(kind)));
    return key;
}

std::vector<RandROutput> HostDisplays::currentOutputs() {
    if (m_options.outputs) return m_options.outputs();
    if (m_randr) return m_randr->outputs();
    // Without RandR (another platform plugin): the application's screens, all active.
    std::vector<RandROutput> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return out;
    uint32_t next = 1;
    for (QScreen* s : QGuiApplication::screens()) {
        RandROutput o;
        o.name = s->name();
        o.id = next++;
        o.active = true;
        o.geometry = s->geometry();
        out.push_back(o);
    }
    return out;
}

QByteArray HostDisplays::edidFor(const RandROutput& output) const {
    if (!output.edid.isEmpty()) return output.edid;
    const QString key = connectorKey(output.name);
    QDir drm(m_options.sysRoot + QStringLiteral("/class/drm"));
    for (const QString& entry : drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        if (!entry.contains(QLatin1Char('-')) || connectorKey(entry) != key) continue;
        QFile f(drm.filePath(entry) + QStringLiteral("/edid"));
        if (f.open(QIODevice::ReadOnly)) return f.read(32768);
    }
    return {};
}

std::optional<uint32_t> HostDisplays::displayUnderPointer() {
    std::optional<QPoint> at;
    if (m_randr)
        at = m_randr->pointer();
    else if (!m_options.outputs && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        at = QCursor::pos();
    if (!at) return std::nullopt;
    for (const RandROutput& o : currentOutputs()) {
        if (o.active && !o.nonDesktop && o.geometry.contains(*at)) return o.id;
    }
    return std::nullopt;
}

std::vector<DisplayDescription> HostDisplays::displays() {
    std::vector<DisplayDescription> out;
    const std::vector<RandROutput> outputs = currentOutputs();
    for (const RandROutput& o : outputs) {
        DisplayDescription d;
        d.id = o.id;
        d.isBuiltIn = isBuiltInConnector(o.name);
        d.location = o.name;
        d.bounds = o.geometry;
        d.isActive = o.active;
        d.isVirtual = o.nonDesktop;
        QString name;
        if (std::optional<EdidInfo> edid = parseEdid(edidFor(o))) {
            d.vendor = edid->vendor;
            d.model = edid->product;
            d.serial = edid->serial;
            d.week = edid->week;
            d.year = edid->year;
            d.widthMM = edid->widthCM * 10;
            d.heightMM = edid->heightCM * 10;
            name = edid->name;
        }
        if (name.isEmpty() && !d.isBuiltIn) {
            // Without a model name the connector names it, as the desktop's display settings do.
            name = connectorHeading(o.name);
        }
        d.name = name;
        // The same picture on two outputs: the later one mirrors the first.
        for (const DisplayDescription& earlier : out) {
            if (o.active && earlier.isActive && earlier.mirrorOf == 0 && earlier.bounds == o.geometry) {
                d.mirrorOf = earlier.id;
                break;
            }
        }
        out.push_back(d);
    }
    return out;
}

bool HostDisplays::isAsleep(uint32_t) { return false; }

// ---- backlight

QString HostDisplays::backlightDevice() const {
    QDir dir(m_options.sysRoot + QStringLiteral("/class/backlight"));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // Firmware interfaces know the panel best; raw ones may be one of several outputs.
    for (const char* type : {"firmware", "platform", "raw"}) {
        for (const QString& n : names) {
            const QString folder = dir.filePath(n);
            if (readSmallFile(folder + QStringLiteral("/type")) == type) return folder;
        }
    }
    return {};
}

QString HostDisplays::keyboardDevice() const {
    QDir dir(m_options.sysRoot + QStringLiteral("/class/leds"));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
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

bool HostDisplays::logindAvailable() {
    if (m_options.logindSetBrightness) return true;
    if (!m_options.useLogind) return false;
    if (!m_logind) {
        QDBusConnection bus = QDBusConnection::systemBus();
        m_logind =
            bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kLogin).value();
    }
    return *m_logind;
}

bool HostDisplays::writeLevel(const QString& folder, const QString& subsystem, double level) {
    if (folder.isEmpty()) return false;
    const auto maximum = readNumber(folder + QStringLiteral("/max_brightness"));
    if (!maximum || *maximum <= 0) return false;
    const long long raw = std::llround(std::clamp(level, 0.0, 1.0) * double(*maximum));
    if (writable(folder)) {
        QFile f(folder + QStringLiteral("/brightness"));
        // The kernel takes the value in one write; no truncation or temporary file.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::ExistingOnly)) return false;
        const QByteArray text = QByteArray::number(raw) + '\n';
        return f.write(text) == text.size();
    }
    if (!logindAvailable()) return false;
    const QString device = QFileInfo(folder).fileName();
    if (m_options.logindSetBrightness) return m_options.logindSetBrightness(subsystem, device, uint32_t(raw));
    // The login manager sets backlights for the session in front of the screen, unprivileged.
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogin, QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    call << subsystem << device << uint32_t(raw);
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCInfo(lcHostDisplays, "The login manager refused the %s brightness: %s", qUtf8Printable(subsystem),
               qUtf8Printable(reply.errorMessage()));
        return false;
    }
    return true;
}

std::optional<double> HostDisplays::systemBrightness(uint32_t id) {
    bool builtIn = false;
    for (const DisplayDescription& d : displays()) {
        if (d.id == id) builtIn = d.isBuiltIn && d.isActive;
    }
    if (!builtIn) return std::nullopt;
    const QString folder = backlightDevice();
    // A backlight neither we nor the login manager may set is no control: the panel dims in software.
    if (!writable(folder) && !logindAvailable()) return std::nullopt;
    return readLevel(folder);
}

bool HostDisplays::setSystemBrightness(uint32_t id, double level) {
    if (!systemBrightness(id)) return false;
    return writeLevel(backlightDevice(), QStringLiteral("backlight"), level);
}

bool HostDisplays::hasKeyboardBacklight() {
    const QString folder = keyboardDevice();
    return (writable(folder) || (!folder.isEmpty() && logindAvailable())) && readLevel(folder).has_value();
}

std::optional<double> HostDisplays::keyboardBacklight() { return readLevel(keyboardDevice()); }

bool HostDisplays::setKeyboardBacklight(double level) {
    return writeLevel(keyboardDevice(), QStringLiteral("leds"), level);
}

// ---- DDC/CI

std::vector<DDCService> HostDisplays::ddcServices() {
    std::vector<DDCService> out;
    std::set<int> channels;
    QDir drm(m_options.sysRoot + QStringLiteral("/class/drm"));
    for (const QString& entry : drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        // Connectors are "card<N>-<connector>"; the cards themselves have no dash.
        if (!entry.startsWith(QLatin1String("card")) || !entry.contains(QLatin1Char('-'))) continue;
        const QString folder = drm.filePath(entry);
        if (readSmallFile(folder + QStringLiteral("/status")) != "connected") continue;
        if (isBuiltInConnector(entry.section(QLatin1Char('-'), 1))) continue;
        int bus = -1;
        const QString link = QFileInfo(folder + QStringLiteral("/ddc")).symLinkTarget();
        if (!link.isEmpty()) {
            const QString name = QFileInfo(link).fileName();
            if (name.startsWith(QLatin1String("i2c-"))) bus = name.mid(4).toInt();
        }
        if (bus < 0) {
            // DisplayPort connectors carry their bus as a child "i2c-<N>" (the AUX channel).
            for (const QString& child :
                 QDir(folder).entryList({QStringLiteral("i2c-*")}, QDir::Dirs | QDir::System))
                bus = child.mid(4).toInt();
        }
        if (bus < 0) continue;
        DDCService svc;
        svc.channel = bus;
        svc.location = entry.section(QLatin1Char('-'), 1);
        QFile f(folder + QStringLiteral("/edid"));
        if (f.open(QIODevice::ReadOnly)) {
            if (std::optional<EdidInfo> edid = parseEdid(f.read(32768))) {
                svc.vendor = edid->vendor;
                svc.model = edid->product;
                svc.serial = edid->serial;
                svc.week = edid->week;
                svc.year = edid->year;
                svc.widthCM = edid->widthCM;
                svc.heightCM = edid->heightCM;
                svc.name = edid->name;
            }
        }
        out.push_back(svc);
        channels.insert(bus);
    }
    std::lock_guard lock(m_mutex);
    m_channels = channels;
    return out;
}

bool HostDisplays::supportsDDC() { return ddcUnavailableReason().isEmpty(); }

QString HostDisplays::ddcUnavailableReason() {
    const QStringList nodes = QDir(m_options.devRoot).entryList({QStringLiteral("i2c-*")}, QDir::System);
    if (nodes.isEmpty())
        return QStringLiteral("Hardware brightness of external monitors needs the i2c-dev kernel module.");
    for (const QString& n : nodes) {
        if (::access(QFile::encodeName(m_options.devRoot + QLatin1Char('/') + n).constData(), R_OK | W_OK) ==
            0)
            return {};
    }
    return QStringLiteral(
        "Hardware brightness of external monitors needs access to /dev/i2c-*: add yourself to "
        "the i2c group and log in again.");
}

int HostDisplays::openChannel(int channel) {
    // Only buses found behind a display connector: never another device on the machine's I2C buses.
    if (!m_channels.count(channel)) return -1;
    auto it = m_fds.find(channel);
    if (it != m_fds.end()) return it->second;
    const QByteArray path =
        QFile::encodeName(m_options.devRoot + QStringLiteral("/i2c-") + QString::number(channel));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    m_fds[channel] = fd;
    return fd;
}

bool HostDisplays::i2cWrite(int channel, uint8_t chip, uint8_t dataAddress, const QByteArray& bytes) {
    std::lock_guard lock(m_mutex);
    const int fd = openChannel(channel);
    if (fd < 0 || ::ioctl(fd, I2C_SLAVE, long(chip)) < 0) return false;
    // On Linux the host's source address travels as the first byte of the message.
    const QByteArray message = QByteArray(1, char(dataAddress)) + bytes;
    return ::write(fd, message.constData(), size_t(message.size())) == message.size();
}

std::optional<QByteArray> HostDisplays::i2cRead(int channel, uint8_t chip, uint8_t, int length) {
    std::lock_guard lock(m_mutex);
    const int fd = openChannel(channel);
    if (fd < 0 || length <= 0 || length > 64 || ::ioctl(fd, I2C_SLAVE, long(chip)) < 0) return std::nullopt;
    QByteArray buffer(length, '\0');
    if (::read(fd, buffer.data(), size_t(length)) != length) return std::nullopt;
    return buffer;
}

// ---- gamma

QString HostDisplays::journalPath() const {
    if (!m_options.gammaJournal.isEmpty()) return m_options.gammaJournal;
    QString server = m_randr ? QString::fromLocal8Bit(m_randr->displayName()) : QStringLiteral("none");
    server.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return AppPaths::applicationSupport() + QStringLiteral("/gamma-") + server + QStringLiteral(".json");
}

void HostDisplays::saveJournal() {
    const QString path = journalPath();
    if (m_originals.empty()) {
        QFile::remove(path);
        return;
    }
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [name, t] : m_originals) {
        auto channel = [](const std::vector<float>& c) {
            nlohmann::json a = nlohmann::json::array();
            for (float v : c) a.push_back(int(std::lround(double(v) * 65535.0)));
            return a;
        };
        doc[name.toStdString()] = {
            {"red", channel(t.red)}, {"green", channel(t.green)}, {"blue", channel(t.blue)}};
    }
    const std::string text = doc.dump();
    if (!AtomicFile::write(path, QByteArray::fromStdString(text)))
        qCWarning(lcHostDisplays, "Couldn't save the gamma ramps to %s", qUtf8Printable(path));
}

void HostDisplays::journalOriginal(uint32_t id, const QString& outputName) {
    if (m_originals.count(outputName) || !m_randr) return;
    std::optional<GammaTable> now = m_randr->gamma(id);
    if (!now) return;
    // WORKAROUND: a server that never set its ramp (Xvfb) reads all zero; put back, that
    // would black the screen out, so the straight ramp stands for it.
    m_originals[outputName] = now->isDark() ? GammaTable::identity(int(now->red.size())) : *now;
    // On disk before the ramp changes: a crash right after still finds it.
    saveJournal();
}

void HostDisplays::forgetOriginal(const QString& outputName) {
    if (m_originals.erase(outputName)) saveJournal();
}

bool HostDisplays::recoverGamma() {
    QFile f(journalPath());
    if (!m_randr || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = f.read(4 << 20);
    f.close();
    const Json doc = parseJson(text).value_or(Json());
    bool any = false;
    if (doc.is_object()) {
        for (const RandROutput& o : m_randr->outputs()) {
            auto entry = doc.find(o.name.toStdString());
            if (entry == doc.end() || !entry->is_object() || !o.active) continue;
            GammaTable t;
            bool ok = true;
            for (auto [key, channel] : {std::pair{"red", &t.red}, {"green", &t.green}, {"blue", &t.blue}}) {
                auto list = entry->find(key);
                if (list == entry->end() || !list->is_array() || list->size() > 65536) {
                    ok = false;
                    break;
                }
                for (const auto& v : *list) {
                    if (!v.is_number_integer()) {
                        ok = false;
                        break;
                    }
                    channel->push_back(float(std::clamp<long long>(v.get<long long>(), 0, 65535)) / 65535.0f);
                }
            }
            if (!ok || t.red.empty() || t.isDark()) t = GammaTable::identity();
            any = m_randr->setGamma(o.id, t) || any;
            qCInfo(lcHostDisplays, "Restored the gamma ramp of %s left by an earlier run",
                   qUtf8Printable(o.name));
        }
    }
    QFile::remove(journalPath());
    return any;
}

std::optional<GammaTable> HostDisplays::gammaTable(uint32_t id) {
    if (!m_randr) return std::nullopt;
    return m_randr->gamma(id);
}

bool HostDisplays::setGammaTable(uint32_t id, const GammaTable& table) {
    if (!m_randr) return false;
    QString name;
    for (const RandROutput& o : m_randr->outputs())
        if (o.id == id) name = o.name;
    if (name.isEmpty() || allZero(table)) return false;
    journalOriginal(id, name);
    auto original = m_originals.find(name);
    const bool backToOriginal = original != m_originals.end() && sameRamp(original->second, table);
    if (!m_randr->setGamma(id, backToOriginal && table.isDark() ? GammaTable::identity() : table))
        return false;
    if (backToOriginal) forgetOriginal(name);
    return true;
}

void HostDisplays::restoreColorSettings() {
    if (!m_randr) return;
    for (const RandROutput& o : m_randr->outputs()) {
        if (!o.active) continue;
        auto saved = m_originals.find(o.name);
        const GammaTable t =
            saved != m_originals.end() && !saved->second.isDark() ? saved->second : GammaTable::identity();
        m_randr->setGamma(o.id, t);
    }
    m_originals.clear();
    saveJournal();
}

bool HostDisplays::canDimWithOverlay() {
    if (m_options.outputs) return false;
    // Every Wayland compositor blends; the cover needs a surface above the windows in no tile.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return WaylandLayerSurface::isAvailable();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    Display* display = X11::openDisplay();
    if (!display) return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    const bool composited = XGetSelectionOwner(display, selection) != 0;
    X11::closeDisplay(display);
    return composited;
}

// ---- power and lid

bool HostDisplays::supportsPower() { return m_randr != nullptr; }

bool HostDisplays::setPower(uint32_t id, bool enabled) {
    if (!m_randr) return false;
    if (!enabled) {
        int active = 0;
        bool isActive = false;
        for (const RandROutput& o : m_randr->outputs()) {
            active += o.active && !o.nonDesktop ? 1 : 0;
            if (o.id == id) isActive = o.active;
        }
        // The last display with a picture stays on, whoever asks.
        if (!isActive || active <= 1) return false;
    }
    return m_randr->setEnabled(id, enabled);
}

std::optional<bool> HostDisplays::lidClosed() {
    if (m_lid) return m_lid;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return std::nullopt;
    auto property = [&bus](const char* name) -> std::optional<bool> {
        QDBusMessage call = QDBusMessage::createMethodCall(kUPower, QStringLiteral("/org/freedesktop/UPower"),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << kUPower << QString::fromLatin1(name);
        const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        const QVariant v = reply.arguments().first().value<QDBusVariant>().variant();
        if (v.typeId() != QMetaType::Bool) return std::nullopt;
        return v.toBool();
    };
    if (property("LidIsPresent") != true) return std::nullopt;
    return property("LidIsClosed");
}

void HostDisplays::setLidHandler(std::function<void(bool)> handler) {
    m_lidHandler = std::move(handler);
    if (!m_lidHandler) {
        m_lidWatch.reset();
        m_lid.reset();
        return;
    }
    if (m_lidWatch) return;
    m_lid = lidClosed();
    m_lidWatch = std::make_unique<UPowerWatch>([this](const QString& interface, const QVariantMap& changed) {
        auto it = changed.find(QStringLiteral("LidIsClosed"));
        if (interface != kUPower || it == changed.end() || it->typeId() != QMetaType::Bool) return;
        const bool closed = it->toBool();
        if (m_lid == closed) return;
        m_lid = closed;
        if (m_lidHandler) m_lidHandler(closed);
    });
}

QScreen* HostDisplays::screen(uint32_t id) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    QString name;
    for (const RandROutput& o : currentOutputs())
        if (o.id == id) name = o.name;
    if (name.isEmpty()) return nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name) return s;
    return nullptr;
}

void HostDisplays::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

}  // namespace quillmar::Platform
