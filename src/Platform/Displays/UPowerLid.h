#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace quillmar::Platform {

/// Follows the laptop lid through UPower's property changes on the system bus.
class UPowerLid : public QObject {
    Q_OBJECT
public:
    /// `changed` gets the new state; nothing is watched without a system bus.
    explicit UPowerLid(std::function<void(bool closed)> changed);

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    std::function<void(bool)> m_changed;
};

}  // namespace quillmar::Platform
