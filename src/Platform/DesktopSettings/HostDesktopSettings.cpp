#include "Platform/DesktopSettings/HostDesktopSettings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QUrl>

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>

namespace quillmar::Platform {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kPortalScheme = QStringLiteral("color-scheme");
const QString kPortalReducedMotion = QStringLiteral("reduced-motion");

const QString kXfconfService = QStringLiteral("org.xfce.Xfconf");
const QString kXfconfPath = QStringLiteral("/org/xfce/Xfconf");
const QString kXfconfChannel = QStringLiteral("xfce4-desktop");
const QString kXfconfIconStyle = QStringLiteral("/desktop-icons/style");
constexpr int kXfceFileIcons = 2;  // Xfce's own default: file and launcher icons

/// A value that may arrive wrapped in one or two variants (the portal's older
/// Read call wraps twice).
QVariant unwrap(QVariant value) {
    for (int depth = 0; depth < 3; ++depth) {
        if (value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto arg = value.value<QDBusArgument>();
            if (arg.currentType() != QDBusArgument::VariantType) break;
            QDBusVariant inner;
            arg >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    return value;
}

std::optional<uint> portalNumber(const QVariant& value) {
    bool ok = false;
    const uint raw = unwrap(value).toUInt(&ok);
    if (!ok) return std::nullopt;
    return raw;
}

DesktopSettings::ColorScheme schemeFromPortal(uint raw) {
    switch (raw) {
        case 1: return DesktopSettings::ColorScheme::preferDark;
        case 2: return DesktopSettings::ColorScheme::preferLight;
        default: return DesktopSettings::ColorScheme::noPreference;
    }
}

DesktopSettings::ColorScheme schemeFromGnome(const QByteArray& value) {
    if (value == "prefer-dark") return DesktopSettings::ColorScheme::preferDark;
    if (value == "prefer-light") return DesktopSettings::ColorScheme::preferLight;
    return DesktopSettings::ColorScheme::noPreference;
}

const char* schemeToGnome(DesktopSettings::ColorScheme scheme) {
    switch (scheme) {
        case DesktopSettings::ColorScheme::preferDark: return "prefer-dark";
        case DesktopSettings::ColorScheme::preferLight: return "prefer-light";
        case DesktopSettings::ColorScheme::noPreference: break;
    }
    return "default";
}

bool runningDesktopIs(const char* name) {
    const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP");
    for (const QByteArray& part : desktops.split(':')) {
        if (part.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

const QString kPortalReadOne = QStringLiteral("ReadOne");
const QString kPortalRead = QStringLiteral("Read");

}  // namespace

HostDesktopSettings::HostDesktopSettings() {
    // A store that forgets on exit (GLib's memory backend, used when no real
    // one is installed) would make every change look done and undo it later.
    if (GSettingsBackend* backend = g_settings_backend_get_default()) {
        const char* type = G_OBJECT_TYPE_NAME(backend);
        m_persistent = std::strcmp(type, "GMemorySettingsBackend") != 0 &&
                       std::strcmp(type, "GNullSettingsBackend") != 0;
        // dconf stores through its service on the session bus; without a bus
        // it keeps changes in this process only.
        if (std::strcmp(type, "DConfSettingsBackend") == 0 && !QDBusConnection::sessionBus().isConnected()) {
            m_persistent = false;
        }
        g_object_unref(backend);
    }

    bindKey(Setting::colorScheme, "org.gnome.desktop.interface", "color-scheme");
    bindKey(Setting::animations, "org.gnome.desktop.interface", "enable-animations");
    bindKey(Setting::showHiddenFiles, "org.gtk.gtk4.Settings.FileChooser", "show-hidden");
    bindKey(Setting::showHiddenFiles, "org.gtk.Settings.FileChooser", "show-hidden");
    if (runningDesktopIs("MATE")) {
        bindKey(Setting::desktopIcons, "org.mate.background", "show-desktop-icons");
    } else if (runningDesktopIs("X-Cinnamon") || runningDesktopIs("Cinnamon")) {
        bindKey(Setting::desktopIcons, "org.nemo.desktop", "show-desktop-icons");
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    readPortal(kPortalScheme, kPortalReadOne);
    readPortal(kPortalReducedMotion, kPortalReadOne);
    if (runningDesktopIs("XFCE") && bus.interface() &&
        bus.interface()->isServiceRegistered(kXfconfService).value()) {
        m_xfconfIcons = xfconfDesktopIcons();
        m_xfconf = m_xfconfIcons.has_value();
        bus.connect(kXfconfService, kXfconfPath, kXfconfService, QStringLiteral("PropertyChanged"), this,
                    SLOT(xfconfPropertyChanged(QString, QString, QDBusVariant)));
    }
}

HostDesktopSettings::~HostDesktopSettings() {
    for (const Key& key : m_keys) {
        g_signal_handlers_disconnect_by_data(key.settings, this);
        g_object_unref(key.settings);
    }
}

void HostDesktopSettings::bindKey(Setting setting, const char* schemaId, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema) return;
    const bool hasKey = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    if (!hasKey) return;
    Key bound{setting, g_settings_new(schemaId), QByteArray(key)};
    // GSettings announces changes only of keys read once, so read it now.
    g_variant_unref(g_settings_get_value(bound.settings, key));
    const QByteArray signal = "changed::" + bound.key;
    g_signal_connect(bound.settings, signal.constData(), G_CALLBACK(&HostDesktopSettings::keyChanged), this);
    m_keys.push_back(std::move(bound));
}

void HostDesktopSettings::keyChanged(GSettings* settings, const char* key, void* self) {
    // Delivered on our thread: Qt's event loop runs GLib's main context.
    auto* host = static_cast<HostDesktopSettings*>(self);
    for (const Key& bound : host->m_keys) {
        if (bound.settings == settings && bound.key == key) {
            Q_EMIT host->changed(bound.setting);
            return;
        }
    }
}

const HostDesktopSettings::Key* HostDesktopSettings::firstKey(Setting setting) const {
    for (const Key& key : m_keys) {
        if (key.setting == setting) return &key;
    }
    return nullptr;
}

void HostDesktopSettings::readPortal(const QString& key, const QString& method) {
    // Asked without waiting: a portal that is not running yet is started by the bus first,
    // which can take a good part of a second, and start-up goes on meanwhile. The answer
    // is announced like a change.
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, method);
    call << kAppearance << key;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 1500), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key, method] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            // ReadOne answers one variant; portals older than it only know Read. A missing
            // portal or key will not appear under the other method either.
            if (method == kPortalReadOne &&
                reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                readPortal(key, kPortalRead);
            return;
        }
        // A change announced meanwhile is newer than this answer.
        if (m_portalHeard.contains(key)) return;
        portalValue(key, reply.arguments().constFirst());
    });
}

void HostDesktopSettings::portalValue(const QString& key, const QVariant& value) {
    const auto raw = portalNumber(value);
    if (!raw) return;
    if (key == kPortalScheme) {
        m_portalScheme = schemeFromPortal(*raw);
        Q_EMIT changed(Setting::colorScheme);
    } else if (key == kPortalReducedMotion) {
        m_portalReducedMotion = *raw == 1;
        Q_EMIT changed(Setting::animations);
    }
}

void HostDesktopSettings::portalSettingChanged(const QString& nameSpace, const QString& key,
                                               const QDBusVariant& value) {
    if (nameSpace != kAppearance) return;
    m_portalHeard.insert(key);
    portalValue(key, value.variant());
}

std::optional<bool> HostDesktopSettings::xfconfDesktopIcons() const {
    QDBusMessage call = QDBusMessage::createMethodCall(kXfconfService, kXfconfPath, kXfconfService,
                                                       QStringLiteral("GetProperty"));
    call << kXfconfChannel << kXfconfIconStyle;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Xfce leaves the property unset until it is changed: its default shows icons.
        return reply.errorName().contains(QLatin1String("PropertyNotFound")) ? std::optional<bool>(true)
                                                                             : std::nullopt;
    }
    bool ok = false;
    const int style = unwrap(reply.arguments().constFirst()).toInt(&ok);
    if (!ok) return std::nullopt;
    return style != 0;
}

QStringList HostDesktopSettings::desktopPictures() const {
    QStringList pictures;
    const auto add = [&pictures](QString value) {
        value = value.trimmed();
        if (value.startsWith(QLatin1String("'")) && value.endsWith(QLatin1String("'")))
            value = value.mid(1, value.size() - 2);
        const QString path = value.startsWith(QLatin1String("file:")) ? QUrl(value).toLocalFile() : value;
        if (!path.isEmpty() && !pictures.contains(path)) pictures.append(path);
    };
    // The desktops that keep their picture in a settings schema.
    static const std::pair<const char*, const char*> keys[] = {
        {"org.gnome.desktop.background", "picture-uri"},
        {"org.gnome.desktop.background", "picture-uri-dark"},
        {"org.cinnamon.desktop.background", "picture-uri"},
        {"org.mate.background", "picture-filename"},
    };
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        for (const auto& [schemaId, key] : keys) {
            GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
            if (!schema) continue;
            const bool hasKey = g_settings_schema_has_key(schema, key);
            g_settings_schema_unref(schema);
            if (!hasKey) continue;
            GSettings* settings = g_settings_new(schemaId);
            gchar* value = g_settings_get_string(settings, key);
            add(QString::fromUtf8(value));
            g_free(value);
            g_object_unref(settings);
        }
    }
    // Xfce keeps one picture per monitor and workspace.
    if (m_xfconf) {
        QDBusMessage call = QDBusMessage::createMethodCall(kXfconfService, kXfconfPath, kXfconfService,
                                                           QStringLiteral("GetAllProperties"));
        call << kXfconfChannel << QStringLiteral("/backdrop");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
            for (auto it = properties.begin(); it != properties.end(); ++it)
                if (it.key().endsWith(QLatin1String("/last-image"))) add(unwrap(it.value()).toString());
        }
    }
    return pictures;
}

void HostDesktopSettings::xfconfPropertyChanged(const QString& channel, const QString& property,
                                                const QDBusVariant& value) {
    if (channel != kXfconfChannel || property != kXfconfIconStyle) return;
    bool ok = false;
    const int style = unwrap(value.variant()).toInt(&ok);
    if (!ok) return;
    m_xfconfIcons = style != 0;
    Q_EMIT changed(Setting::desktopIcons);
}

bool HostDesktopSettings::canRead(Setting setting) const { return flag(setting).has_value(); }

bool HostDesktopSettings::canChange(Setting setting) const {
    if (setting == Setting::desktopIcons && m_xfconf) return true;
    if (!m_persistent) return false;
    const Key* key = firstKey(setting);
    return key && g_settings_is_writable(key->settings, key->key.constData());
}

QString HostDesktopSettings::unavailableReason(Setting setting) const {
    if (canChange(setting)) return {};
    const Key* key = firstKey(setting);
    if (key && !m_persistent) return QStringLiteral("This system has no settings store to keep the change");
    if (key) return QStringLiteral("The setting is locked on this system");
    switch (setting) {
        case Setting::colorScheme: return QStringLiteral("This desktop has no colour-scheme setting");
        case Setting::showHiddenFiles:
            return QStringLiteral("This desktop's file chooser has no hidden-files setting");
        case Setting::desktopIcons: return QStringLiteral("This desktop has no desktop icons to hide");
        case Setting::animations: return QStringLiteral("This desktop has no animation setting");
    }
    return {};
}

std::optional<DesktopSettings::ColorScheme> HostDesktopSettings::colorScheme() const {
    // The schema we write is read back first, so a change shows at once; the
    // portal speaks for desktops that keep the preference elsewhere.
    if (const Key* key = firstKey(Setting::colorScheme); key && m_persistent) {
        gchar* value = g_settings_get_string(key->settings, key->key.constData());
        const auto scheme = schemeFromGnome(QByteArray(value));
        g_free(value);
        return scheme;
    }
    return m_portalScheme;
}

bool HostDesktopSettings::setColorScheme(ColorScheme scheme) {
    if (!canChange(Setting::colorScheme)) return false;
    const Key* key = firstKey(Setting::colorScheme);
    if (!g_settings_set_string(key->settings, key->key.constData(), schemeToGnome(scheme))) return false;
    g_settings_sync();
    if (colorScheme() == scheme) return true;
    // The store announced the value it was handed before it refused it: announce again, so
    // that what follows the scheme reads the value that stayed.
    Q_EMIT changed(Setting::colorScheme);
    return false;
}

std::optional<bool> HostDesktopSettings::flag(Setting setting) const {
    switch (setting) {
        case Setting::colorScheme: {
            const auto scheme = colorScheme();
            if (!scheme) return std::nullopt;
            return *scheme == ColorScheme::preferDark;
        }
        case Setting::desktopIcons:
            if (m_xfconf) return m_xfconfIcons;
            break;
        case Setting::animations:
            if (!firstKey(setting) && m_portalReducedMotion) return !*m_portalReducedMotion;
            break;
        case Setting::showHiddenFiles: break;
    }
    const Key* key = firstKey(setting);
    if (!key) return std::nullopt;
    return g_settings_get_boolean(key->settings, key->key.constData()) != FALSE;
}

bool HostDesktopSettings::setFlag(Setting setting, bool on) {
    if (setting == Setting::colorScheme) {
        return setColorScheme(on ? ColorScheme::preferDark : ColorScheme::noPreference);
    }
    if (!canChange(setting)) return false;
    if (setting == Setting::desktopIcons && m_xfconf) {
        QDBusMessage call = QDBusMessage::createMethodCall(kXfconfService, kXfconfPath, kXfconfService,
                                                           QStringLiteral("SetProperty"));
        call << kXfconfChannel << kXfconfIconStyle
             << QVariant::fromValue(QDBusVariant(on ? kXfceFileIcons : 0));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1500);
        if (reply.type() != QDBusMessage::ReplyMessage) return false;
        m_xfconfIcons = on;
        return true;
    }
    bool stored = true;
    for (const Key& key : m_keys) {
        if (key.setting != setting) continue;
        if (!g_settings_set_boolean(key.settings, key.key.constData(), on)) stored = false;
    }
    g_settings_sync();
    return stored && flag(setting) == on;
}

}  // namespace quillmar::Platform
