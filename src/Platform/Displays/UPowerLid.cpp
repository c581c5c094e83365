#include "Platform/Displays/UPowerLid.h"

#include <QDBusConnection>

namespace quillmar::Platform {

UPowerLid::UPowerLid(std::function<void(bool)> changed) : m_changed(std::move(changed)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    bus.connect(QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void UPowerLid::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != QLatin1String("org.freedesktop.UPower")) return;
    auto it = changed.find(QStringLiteral("LidIsClosed"));
    if (it != changed.end() && it->typeId() == QMetaType::Bool && m_changed) m_changed(it->toBool());
}

}  // namespace quillmar::Platform
