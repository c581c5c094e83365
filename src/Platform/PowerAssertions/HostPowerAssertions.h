#pragma once

#include "Platform/PowerAssertions/PowerAssertions.h"
#include "Platform/PowerAssertions/XBlanking.h"

#include <QDBusConnection>
#include <QVariantMap>
#include <map>
#include <memory>

namespace quillmar::Platform {

class WaylandIdleInhibit;

/// Power management on this desktop. Keeping awake takes every inhibitor the
/// session offers, each on its own, and holds while any one of them holds:
/// the login manager's "idle" (its "sleep" and "handle-lid-switch" only for the
/// lid), held as an open file descriptor; the screen saver service's, the
/// session manager's and the desktop portal's inhibits, which their services
/// drop when this process leaves the bus; and, while the display must stay on,
/// the X server's own blanking and DPMS, or on a Wayland desktop the compositor's idle
/// inhibitor. The power source and the lid come from
/// the power daemon, or from /sys and /proc where it does not run.
class HostPowerAssertions : public PowerAssertions {
    Q_OBJECT
public:
    /// `system` carries the login manager and the power daemon, `session` the
    /// screen saver, the session manager and the portal, `xDisplay` names the X
    /// server (the session's when empty); tests give private ones with stand-ins.
    explicit HostPowerAssertions(QDBusConnection system = QDBusConnection::systemBus(),
                                 QDBusConnection session = QDBusConnection::sessionBus(),
                                 QByteArray xDisplay = {});
    ~HostPowerAssertions() override;
    std::optional<uint32_t> create(Type type, const QString& name, QString* why = nullptr) override;
    void release(uint32_t id) override;
    PowerSnapshot powerSource() override;
    std::optional<bool> lidClosed() override;
    std::optional<std::vector<Inhibitor>> inhibitors() override;
    bool sleepNow() override;
    std::vector<KeepAwakeMechanism> keepAwakeMechanisms() override;

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    struct Held {
        Type type = Type::preventUserIdleDisplaySleep;
        int fd = -1;                 // login-manager inhibitor
        uint32_t saverCookie = 0;    // screen saver service, 0 for none
        uint32_t sessionCookie = 0;  // session manager, 0 for none
        QString portalRequest;       // the portal's request object, empty for none
        bool blanking = false;       // holds the X server's blanking off
        bool compositor = false;     // holds the Wayland compositor's idle inhibitor
    };
    /// The login manager's inhibitor for `what`; -1 and the reason when refused.
    int inhibit(const QString& what, const QString& name, QString* why);
    /// Whether `service` runs on the session bus or starts when called.
    bool sessionOffers(const QString& service);
    /// Whether the desktop portal runs (or starts when called) and has an Inhibit interface.
    bool portalOffersInhibit();
    bool upowerRunning();
    QVariant upowerProperty(const QString& path, const QString& interface, const QString& property);

    QDBusConnection m_system;
    QDBusConnection m_session;
    std::unique_ptr<XBlanking> m_blanking;
    std::unique_ptr<WaylandIdleInhibit> m_idle;
    std::map<uint32_t, Held> m_held;
    uint32_t m_next = 1;
};

}  // namespace quillmar::Platform
