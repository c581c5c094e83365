#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace quillmar::Platform {

/// Hears UPower's property changes on the system bus: the lid, the power source
/// and the batteries. Nothing is heard without a system bus or without UPower.
class UPowerWatch : public QObject {
    Q_OBJECT
public:
    /// `changed` gets the interface and the changed properties of each change.
    explicit UPowerWatch(std::function<void(const QString& interface, const QVariantMap& changed)> changed);

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    std::function<void(const QString&, const QVariantMap&)> m_changed;
};

}  // namespace quillmar::Platform
