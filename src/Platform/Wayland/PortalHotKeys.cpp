#include "Platform/Wayland/PortalHotKeys.h"

#include "Platform/Events/KeyCodes.h"
#include "Platform/Wayland/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QStringList>

#include <X11/Xlib.h>

namespace quillmar::Platform {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

/// One shortcut as the portal takes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap options;
};

}  // namespace
}  // namespace quillmar::Platform

Q_DECLARE_METATYPE(quillmar::Platform::PortalShortcut)

namespace quillmar::Platform {
namespace {

QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.options;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.options;
    in.endStructure();
    return in;
}

/// The ids of an a(sa{sv}) answer.
QStringList shortcutIds(const QVariant& value) {
    QStringList ids;
    if (!value.canConvert<QDBusArgument>()) return ids;
    const QDBusArgument list = value.value<QDBusArgument>();
    if (list.currentType() != QDBusArgument::ArrayType) return ids;
    list.beginArray();
    while (!list.atEnd()) {
        PortalShortcut shortcut;
        list >> shortcut;
        ids << shortcut.id;
    }
    list.endArray();
    return ids;
}

}  // namespace

PortalHotKeys::PortalHotKeys(const QDBusConnection& bus) : m_bus(bus) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(kCoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &PortalHotKeys::bind);
    // Any sender, as for the portal's answers: the presses come from its unique name. The session
    // they name tells ours from another client's.
    m_bus.connect(QString(), PortalRequest::kObject, kInterface, QStringLiteral("Activated"), this,
                  SLOT(activated(QDBusMessage)));
}

PortalHotKeys::~PortalHotKeys() { closeSession(); }

QString PortalHotKeys::trigger(uint32_t keyCode, uint32_t modifiers) {
    const std::optional<unsigned long> keysym = KeyCodes::toKeysym(keyCode);
    const char* name = keysym ? XKeysymToString(*keysym) : nullptr;
    if (!name) return {};
    QStringList parts;
    if (modifiers & 0x1000) parts << QStringLiteral("CTRL");
    if (modifiers & 0x800) parts << QStringLiteral("ALT");
    if (modifiers & 0x200) parts << QStringLiteral("SHIFT");
    if (modifiers & 0x100) parts << QStringLiteral("LOGO");
    parts << QString::fromLatin1(name);
    return parts.join(QLatin1Char('+'));
}

std::optional<HotKeys::Ref> PortalHotKeys::registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id) {
    const QString keys = trigger(keyCode, modifiers);
    if (keys.isEmpty()) return std::nullopt;
    const Ref ref = ++m_lastRef;
    m_entries[ref] = Entry{id, keys, {}, {}, false};
    bindSoon();
    return ref;
}

void PortalHotKeys::unregisterHotKey(Ref ref) {
    if (m_entries.erase(ref)) bindSoon();
}

void PortalHotKeys::describeHotKey(Ref ref, const QString& name, const QString& description) {
    auto it = m_entries.find(ref);
    if (it == m_entries.end()) return;
    it->second.name = name;
    it->second.description = description;
    bindSoon();
}

bool PortalHotKeys::isBound(Ref ref) const {
    auto it = m_entries.find(ref);
    return it != m_entries.end() && it->second.bound;
}

QString PortalHotKeys::portalId(Ref ref, const Entry& entry) const {
    // A name twice (two owners describing alike) would make the presses ambiguous.
    int uses = 0;
    for (const auto& [other, e] : m_entries) uses += e.name == entry.name;
    if (!entry.name.isEmpty() && uses == 1) return entry.name;
    return QStringLiteral("hotkey%1").arg(ref);
}

void PortalHotKeys::bindSoon() {
    for (auto& [ref, entry] : m_entries) entry.bound = false;
    m_coalesce.start();
}

void PortalHotKeys::closeSession() {
    if (m_session.isEmpty()) return;
    QDBusMessage close = QDBusMessage::createMethodCall(PortalRequest::kService, m_session,
                                                        QStringLiteral("org.freedesktop.portal.Session"),
                                                        QStringLiteral("Close"));
    m_bus.call(close, QDBus::NoBlock);
    m_session.clear();
}

void PortalHotKeys::bind() {
    // A portal may bind a session's shortcuts only once: a changed set goes to a session of its own.
    closeSession();
    const int generation = ++m_generation;
    if (m_entries.empty()) {
        m_reason.clear();
        return;
    }
    QVariantMap options{{QStringLiteral("session_handle_token"), PortalRequest::newToken()}};
    PortalRequest::call(
        kInterface, QStringLiteral("CreateSession"), {}, options,
        [this, generation](const PortalRequest::Answer& answer) {
            if (generation != m_generation) return;
            if (!answer.error.isEmpty())
                return failed(
                    QStringLiteral("The desktop's portal made no shortcut session: %1").arg(answer.error),
                    generation);
            const QString session = answer.results.value(QStringLiteral("session_handle")).toString();
            if (answer.code != 0 || session.isEmpty())
                return failed(QStringLiteral("The desktop's portal made no shortcut session."), generation);
            m_session = session;
            bindIn(session, generation);
        },
        kAnswerTimeoutMs, m_bus);
}

void PortalHotKeys::bindIn(const QString& session, int generation) {
    QList<PortalShortcut> shortcuts;
    for (const auto& [ref, entry] : m_entries) {
        const QString description =
            entry.description.isEmpty() ? QStringLiteral("Quillmar shortcut") : entry.description;
        shortcuts.append({portalId(ref, entry),
                          {{QStringLiteral("description"), description},
                           {QStringLiteral("preferred_trigger"), entry.trigger}}});
    }
    PortalRequest::call(
        kInterface, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts), QString()}, {},
        [this, generation](const PortalRequest::Answer& answer) {
            if (generation != m_generation) return;
            if (!answer.error.isEmpty())
                return failed(QStringLiteral("The desktop's portal did not bind Quillmar's shortcuts: %1")
                                  .arg(answer.error),
                              generation);
            if (answer.code == 1)
                return failed(QStringLiteral("Quillmar's shortcuts were declined in the desktop's dialog, so "
                                             "none of them is in effect."),
                              generation);
            if (answer.code != 0)
                return failed(QStringLiteral("The desktop did not bind Quillmar's shortcuts."), generation);
            answered(answer.results, generation);
        },
        kAnswerTimeoutMs, m_bus);
}

void PortalHotKeys::answered(const QVariantMap& results, int generation) {
    if (generation != m_generation) return;
    // The answer lists the shortcuts the desktop took; the rest the person left out or it refused.
    const QStringList taken = shortcutIds(results.value(QStringLiteral("shortcuts")));
    QStringList left;
    for (auto& [ref, entry] : m_entries) {
        entry.bound = taken.contains(portalId(ref, entry));
        if (!entry.bound) left << (entry.description.isEmpty() ? entry.trigger : entry.description);
    }
    m_reason = left.isEmpty() ? QString()
                              : QStringLiteral("The desktop did not take these shortcuts of Quillmar's: %1.")
                                    .arg(left.join(QStringLiteral(", ")));
}

void PortalHotKeys::failed(const QString& reason, int generation) {
    if (generation != m_generation) return;
    closeSession();
    m_reason = reason;
}

void PortalHotKeys::activated(const QDBusMessage& message) {
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2) return;
    const QDBusObjectPath session = arguments.at(0).value<QDBusObjectPath>();
    const QString shortcut = arguments.at(1).toString();
    if (m_session.isEmpty() || session.path() != m_session) return;
    for (const auto& [ref, entry] : m_entries)
        if (entry.bound && portalId(ref, entry) == shortcut) {
            deliver(entry.id);
            return;
        }
}

}  // namespace quillmar::Platform
