#include "Platform/Hardware/BlueZ.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace quillmar::Platform::BlueZ {

std::vector<Object> objects(const QDBusConnection& bus, int timeoutMs) {
    std::vector<Object> out;
    if (!bus.isConnected()) return out;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        reply.signature() != QStringLiteral("a{oa{sa{sv}}}"))
        return out;
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    arg.beginMap();
    while (!arg.atEnd()) {
        Object object;
        QDBusObjectPath path;
        arg.beginMapEntry();
        arg >> path;
        object.path = path.path();
        arg.beginMap();
        while (!arg.atEnd()) {
            QString interface;
            QVariantMap properties;
            arg.beginMapEntry();
            arg >> interface >> properties;
            arg.endMapEntry();
            object.interfaces.insert(interface, properties);
        }
        arg.endMap();
        arg.endMapEntry();
        out.push_back(std::move(object));
    }
    arg.endMap();
    return out;
}

std::vector<AccessoryBattery> batteries(const QDBusConnection& bus) {
    // The service's icon names for devices, in the words the peripheral reader knows;
    // the others ("input-mouse", "audio-headset"...) say it themselves.
    static const QMap<QString, QString> kinds = {{QStringLiteral("input-gaming"), QStringLiteral("gamepad")},
                                                 {QStringLiteral("audio-card"), QStringLiteral("speaker")}};
    std::vector<AccessoryBattery> out;
    for (const Object& object : objects(bus)) {
        const auto battery = object.interfaces.constFind(QStringLiteral("org.bluez.Battery1"));
        const auto device = object.interfaces.constFind(QStringLiteral("org.bluez.Device1"));
        if (battery == object.interfaces.cend() || device == object.interfaces.cend()) continue;
        AccessoryBattery a;
        a.name = device->value(QStringLiteral("Alias"), device->value(QStringLiteral("Name")))
                     .toString()
                     .trimmed();
        a.serial = device->value(QStringLiteral("Address")).toString().trimmed();
        bool ok = false;
        const int percent = battery->value(QStringLiteral("Percentage")).toInt(&ok);
        if (ok && percent >= 0 && percent <= 100) a.percent = percent;
        const QString icon = device->value(QStringLiteral("Icon")).toString();
        a.type = kinds.value(icon, icon);
        out.push_back(a);
    }
    return out;
}

}  // namespace quillmar::Platform::BlueZ
