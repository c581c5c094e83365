#include "Platform/Hardware/UPowerWatch.h"

#include <QDBusConnection>

namespace quillmar::Platform {

UPowerWatch::UPowerWatch(std::function<void(const QString&, const QVariantMap&)> changed)
    : m_changed(std::move(changed)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    // Every UPower object: the daemon itself (lid, on battery) and its devices (charge).
    bus.connect(QStringLiteral("org.freedesktop.UPower"), QString(),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void UPowerWatch::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList&) {
    if (m_changed) m_changed(interface, changed);
}

}  // namespace quillmar::Platform
