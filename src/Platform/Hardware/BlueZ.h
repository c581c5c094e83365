#pragma once

#include "Platform/Hardware/Hardware.h"

#include <QDBusConnection>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace quillmar::Platform {

/// What the Bluetooth service (BlueZ) lists on the system bus.
namespace BlueZ {
/// One object of the service, with the properties of each interface it implements.
struct Object {
    QString path;
    QMap<QString, QVariantMap> interfaces;
};
/// The service's objects (its object manager at "/" on `bus`), in its order; empty
/// when it does not answer within `timeoutMs`.
std::vector<Object> objects(const QDBusConnection& bus, int timeoutMs = 1500);
/// The devices whose battery level the service reports, by their name and address.
std::vector<AccessoryBattery> batteries(const QDBusConnection& bus);
}  // namespace BlueZ

}  // namespace quillmar::Platform
