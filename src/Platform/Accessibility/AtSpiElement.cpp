#include "Platform/Accessibility/AtSpiElement.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

namespace {

const QString kAccessible = u"org.a11y.atspi.Accessible"_s;
/// Screen coordinates, in the bus's numbering.
constexpr uint kScreenCoordinates = 0;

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
        return roleName(*role);
    }
    if (name == u"AXDescription") {
        const auto value = property(u"Description"_s);
        if (!value) return std::nullopt;
        return value->toString();
    }
    if (name == u"AXParent") {
        const QDBusMessage reply =
            call(u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {kAccessible, u"Parent"_s});
        UIElementRef parent = reference(reply);
        if (!parent) return std::nullopt;
        return parent;
    }
    if (name == u"AXPosition" || name == u"AXSize") {
        const auto box = extents();
        if (!box) return std::nullopt;
        if (name == u"AXPosition") return box->topLeft();
        return box->size();
    }
    if (name == u"AXEnabled" || name == u"AXMenuItemMarkChar") {
        const auto words = states();
        if (!words) return std::nullopt;
        auto has = [&](uint bit) { return (words->at(int(bit / 32)) >> (bit % 32)) & 1U; };
        if (name == u"AXEnabled") return bool(has(kEnabledState) && has(kSensitiveState));
        if (!has(kCheckedState)) return std::nullopt;
        return u"✓"_s;
    }
    if (name == u"AXValue") {
        // The text it shows (a field's content, an icon's label).
        const QDBusMessage reply = call(u"org.a11y.atspi.Text"_s, u"GetText"_s, {0, -1});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().constFirst().toString();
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

std::optional<QVariant> AtSpiElement::property(const QString& name) {
    const QDBusMessage reply = call(u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {kAccessible, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

std::optional<QRectF> AtSpiElement::extents() {
    const QDBusMessage reply = call(u"org.a11y.atspi.Component"_s, u"GetExtents"_s, {kScreenCoordinates});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    const QVariant value = reply.arguments().constFirst();
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
    const QDBusArgument box = qvariant_cast<QDBusArgument>(value);
    if (box.currentSignature() != u"(iiii)"_s) return std::nullopt;
    int x = 0, y = 0, w = 0, h = 0;
    box.beginStructure();
    box >> x >> y >> w >> h;
    box.endStructure();
    if (w < 0 || h < 0) return std::nullopt;
    return QRectF(x, y, w, h);
}

UIElementRef AtSpiElement::reference(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return nullptr;
    QVariant value = reply.arguments().constFirst();
    if (value.userType() == qMetaTypeId<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return nullptr;
    const QDBusArgument pair = qvariant_cast<QDBusArgument>(value);
    if (pair.currentSignature() != u"(so)"_s) return nullptr;
    QString service;
    QDBusObjectPath path;
    pair.beginStructure();
    pair >> service >> path;
    pair.endStructure();
    // The bus's way of saying "none".
    if (service.isEmpty() || path.path() == u"/org/a11y/atspi/null"_s) return nullptr;
    auto element = std::make_shared<AtSpiElement>(m_bus, service, path.path());
    element->m_timeoutMs = m_timeoutMs;
    return element;
}

UIElementRef AtSpiElement::elementAtPosition(QPointF point) {
    const auto children = attribute(u"AXChildren"_s);
    if (!children) return nullptr;
    std::shared_ptr<AtSpiElement> current;
    for (const UIElementRef& child : std::get<std::vector<UIElementRef>>(*children)) {
        auto window = std::static_pointer_cast<AtSpiElement>(child);
        window->m_timeoutMs = m_timeoutMs;
        const auto box = window->extents();
        if (box && box->contains(point)) {
            current = window;
            break;
        }
    }
    if (!current) return nullptr;
    // Toolkits answer with the child right under the point, not the deepest one.
    for (int depth = 0; depth < 24; ++depth) {
        const QDBusMessage reply =
            current->call(u"org.a11y.atspi.Component"_s, u"GetAccessibleAtPoint"_s,
                          {int(std::floor(point.x())), int(std::floor(point.y())), kScreenCoordinates});
        UIElementRef next = current->reference(reply);
        if (!next || next->isSameElement(*current)) break;
        current = std::static_pointer_cast<AtSpiElement>(next);
    }
    return current;
}

QString AtSpiElement::roleName(uint role) {
    switch (role) {
        case kMenuBarRole: return u"AXMenuBar"_s;
        case 43: return u"AXButton"_s;
        case 62: return u"AXToggleButton"_s;
        case 32: return u"AXListItem"_s;
        case 26:
        case 27: return u"AXImage"_s;
        case 23:
        case 69: return u"AXWindow"_s;
        case 20:
        case 39: return u"AXGroup"_s;
        case 31: return u"AXList"_s;
        case 63: return u"AXToolbar"_s;
        case 61:
        case 79: return u"AXTextField"_s;
        case 30: return u"AXLayeredPane"_s;
        default: return u"AXUnknown"_s;
    }
}

UIElementRef AtSpiElement::application(QDBusConnection bus, int64_t pid, double timeoutSeconds) {
    if (pid <= 0 || !bus.isConnected()) return nullptr;
    AtSpiElement desktop(bus, u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/accessible/root"_s);
    desktop.setMessagingTimeout(timeoutSeconds);
    const auto apps = desktop.attribute(u"AXChildren"_s);
    if (!apps) return nullptr;
    for (const UIElementRef& app : std::get<std::vector<UIElementRef>>(*apps)) {
        app->setMessagingTimeout(timeoutSeconds);
        if (app->processIdentifier() == pid) return app;
    }
    return nullptr;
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
    if (const UIElementRef app = application(bus, pid, timeoutSeconds)) {
        // The menu bar sits a few levels down in a window: breadth first, not too deep.
        std::vector<UIElementRef> level{app};
        for (int depth = 0; depth < 5 && !level.empty(); ++depth) {
            std::vector<UIElementRef> next;
            for (const UIElementRef& element : level) {
                element->setMessagingTimeout(timeoutSeconds);
                const auto role = element->attribute(u"AXRole"_s);
                if (role && std::get<QString>(*role) == u"AXMenuBar"_s) return element;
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
