#include "Platform/Accessibility/AtSpiElement.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

namespace {

const QString kAccessible = u"org.a11y.atspi.Accessible"_s;

/// The (service, path) pairs of a GetChildren answer.
std::vector<std::pair<QString, QString>> references(const QDBusMessage& reply) {
    std::vector<std::pair<QString, QString>> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return out;
    const QVariant value = reply.arguments().constFirst();
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return out;
    const QDBusArgument list = qvariant_cast<QDBusArgument>(value);
    if (list.currentSignature() != u"a(so)"_s) return out;
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        out.emplace_back(service, path.path());
    }
    list.endArray();
    return out;
}

std::optional<uint> number(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    if (value.userType() == qMetaTypeId<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint n = value.toUInt(&ok);
    return ok ? std::optional<uint>(n) : std::nullopt;
}

}  // namespace

AtSpiElement::AtSpiElement(QDBusConnection bus, QString service, QString path)
    : m_bus(std::move(bus)), m_service(std::move(service)), m_path(std::move(path)) {}

QDBusMessage AtSpiElement::call(const QString& interface, const QString& member,
                                const QList<QVariant>& arguments) {
    QDBusMessage question = QDBusMessage::createMethodCall(m_service, m_path, interface, member);
    question.setArguments(arguments);
    return m_bus.call(question, QDBus::Block, m_timeoutMs);
}

std::optional<QList<uint>> AtSpiElement::states() {
    const QDBusMessage reply = call(kAccessible, u"GetState"_s);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    const QList<uint> words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    if (words.isEmpty()) return std::nullopt;
    return words;
}

std::optional<UIValue> AtSpiElement::attribute(const QString& name) {
    if (name == u"AXChildren") {
        const QDBusMessage reply = call(kAccessible, u"GetChildren"_s);
        if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
        std::vector<UIElementRef> children;
        for (const auto& [service, path] : references(reply))
            children.push_back(std::make_shared<AtSpiElement>(m_bus, service, path));
        return children;
    }
    if (name == u"AXTitle") {
        const QDBusMessage reply =
            call(u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {kAccessible, u"Name"_s});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toString();
    }
    if (name == u"AXRole") {
        const auto role = number(call(kAccessible, u"GetRole"_s));
        if (!role) return std::nullopt;
        return double(*role);
    }
    if (name == u"AXEnabled" || name == u"AXMenuItemMarkChar") {
        const auto words = states();
        if (!words) return std::nullopt;
        auto has = [&](uint bit) { return (words->at(int(bit / 32)) >> (bit % 32)) & 1U; };
        if (name == u"AXEnabled") return bool(has(kEnabledState) && has(kSensitiveState));
        if (!has(kCheckedState)) return std::nullopt;
        return u"✓"_s;
    }
    if (name == u"AXMenuItemCmdChar" || name == u"AXMenuItemCmdModifiers") {
        const QDBusMessage reply = call(u"org.a11y.atspi.Action"_s, u"GetKeyBinding"_s, {0});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        const auto key = parseKeyBinding(reply.arguments().constFirst().toString());
        if (!key) return std::nullopt;
        if (name == u"AXMenuItemCmdChar") return key->first;
        return double(key->second);
    }
    return std::nullopt;
}

bool AtSpiElement::performAction(const QString& name) {
    if (name != u"AXPress") return false;
    const QDBusMessage reply = call(u"org.a11y.atspi.Action"_s, u"DoAction"_s, {0});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toBool();
}

void AtSpiElement::setMessagingTimeout(double seconds) { m_timeoutMs = std::max(1, int(seconds * 1000)); }

int64_t AtSpiElement::processIdentifier() {
    const QDBusMessage question =
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus"_s, u"GetConnectionUnixProcessID"_s)
        << m_service;
    return number(m_bus.call(question, QDBus::Block, m_timeoutMs)).value_or(0);
}

bool AtSpiElement::isSameElement(const UIElement& other) const {
    const auto* element = dynamic_cast<const AtSpiElement*>(&other);
    return element && element->m_service == m_service && element->m_path == m_path;
}

UIElementRef AtSpiElement::menuBar(QDBusConnection bus, int64_t pid, double timeoutSeconds) {
    if (pid <= 0 || !bus.isConnected()) return nullptr;
    AtSpiElement desktop(bus, u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/accessible/root"_s);
    desktop.setMessagingTimeout(timeoutSeconds);
    const auto apps = desktop.attribute(u"AXChildren"_s);
    if (!apps) return nullptr;
    for (const UIElementRef& app : std::get<std::vector<UIElementRef>>(*apps)) {
        app->setMessagingTimeout(timeoutSeconds);
        if (app->processIdentifier() != pid) continue;
        // The menu bar sits a few levels down in a window: breadth first, not too deep.
        std::vector<UIElementRef> level{app};
        for (int depth = 0; depth < 5 && !level.empty(); ++depth) {
            std::vector<UIElementRef> next;
            for (const UIElementRef& element : level) {
                element->setMessagingTimeout(timeoutSeconds);
                const auto role = element->attribute(u"AXRole"_s);
                if (role && std::get<double>(*role) == kMenuBarRole) return element;
                if (const auto children = element->attribute(u"AXChildren"_s))
                    for (const UIElementRef& child : std::get<std::vector<UIElementRef>>(*children))
                        if (next.size() < 200) next.push_back(child);
            }
            level = std::move(next);
        }
        return nullptr;
    }
    return nullptr;
}

std::optional<std::pair<QString, int>> AtSpiElement::parseKeyBinding(const QString& binding) {
    // GTK gives "mnemonic;path;accelerator", other toolkits the accelerator alone.
    QString accelerator = binding.section(u';', -1).trimmed();
    if (accelerator.isEmpty()) return std::nullopt;
    int modifiers = 8;
    while (accelerator.startsWith(u'<')) {
        const qsizetype end = accelerator.indexOf(u'>');
        if (end < 0) return std::nullopt;
        const QString modifier = accelerator.mid(1, end - 1).toLower();
        if (modifier == u"control" || modifier == u"ctrl" || modifier == u"primary")
            modifiers |= 4;
        else if (modifier == u"shift")
            modifiers |= 1;
        else if (modifier == u"alt" || modifier == u"mod1")
            modifiers |= 2;
        else if (modifier == u"super" || modifier == u"meta" || modifier == u"mod4")
            modifiers &= ~8;
        accelerator = accelerator.mid(end + 1);
    }
    // Some toolkits write "Ctrl+Shift+S" instead.
    const QStringList words = accelerator.split(u'+');
    if (words.size() > 1 && !words.last().isEmpty()) {
        for (qsizetype i = 0; i + 1 < words.size(); ++i) {
            const QString modifier = words[i].toLower();
            if (modifier == u"ctrl" || modifier == u"control") modifiers |= 4;
            if (modifier == u"shift") modifiers |= 1;
            if (modifier == u"alt") modifiers |= 2;
            if (modifier == u"meta" || modifier == u"super") modifiers &= ~8;
        }
        accelerator = words.last();
    }
    if (accelerator.isEmpty()) return std::nullopt;
    // A plain mnemonic (one letter, no modifier) is no shortcut.
    if (modifiers == 8 && accelerator.size() == 1) return std::nullopt;
    return std::pair<QString, int>(accelerator, modifiers);
}

}  // namespace quillmar::Platform
