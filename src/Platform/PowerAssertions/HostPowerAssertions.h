#pragma once

#include "Platform/PowerAssertions/PowerAssertions.h"

#include <QDBusConnection>
#include <QVariantMap>
#include <map>

namespace quillmar::Platform {

/// Power management on this desktop. Keeping awake takes the login manager's
/// inhibitors, held as open file descriptors (closing one ends it, and so does
/// the process ending, whatever way it ends): "idle:sleep" while the display
/// stays on, "sleep" when only the system does, "handle-lid-switch" for the lid.
/// Keeping the display on also inhibits the desktop's screen saver where one
/// runs. The power source and the lid come from the power daemon, or from
/// /sys and /proc where it does not run.
class HostPowerAssertions : public PowerAssertions {
    Q_OBJECT
public:
    /// `system` carries the login manager and the power daemon, `session` the
    /// screen saver; tests give a private bus with stand-ins for both.
    explicit HostPowerAssertions(QDBusConnection system = QDBusConnection::systemBus(),
                                 QDBusConnection session = QDBusConnection::sessionBus());
    ~HostPowerAssertions() override;
    std::optional<uint32_t> create(Type type, const QString& name, QString* why = nullptr) override;
    void release(uint32_t id) override;
    PowerSnapshot powerSource() override;
    std::optional<bool> lidClosed() override;
    std::optional<std::vector<Inhibitor>> inhibitors() override;
    bool sleepNow() override;

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    struct Held {
        Type type;
        uint32_t cookie = 0;  // screen-saver cookie, 0 for none
        int fd = -1;          // login-manager inhibitor
    };
    /// The login manager's inhibitor for `what`; -1 and the reason when refused.
    int inhibit(const QString& what, const QString& name, QString* why);
    bool upowerRunning();
    QVariant upowerProperty(const QString& path, const QString& interface, const QString& property);

    QDBusConnection m_system;
    QDBusConnection m_session;
    std::map<uint32_t, Held> m_held;
    uint32_t m_next = 1;
};

}  // namespace quillmar::Platform
