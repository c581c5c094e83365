#pragma once

#include "Platform/HotKeys/HotKeys.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <map>

namespace quillmar::Platform {

/// Hot keys of a Wayland desktop whose portal offers global shortcuts
/// (org.freedesktop.portal.GlobalShortcuts): the registered set is bound in one session, the
/// desktop (and the person in its dialog) decides the keys, and its Activated signals are the
/// presses. The answer comes later than a registration, so a key the desktop did not take is
/// said in `unavailableReason()` rather than by `registerHotKey`.
class PortalHotKeys : public QObject, public HotKeys {
    Q_OBJECT
public:
    /// How long the portal, and a person answering its dialog, may take over one binding.
    static constexpr int kAnswerTimeoutMs = 120000;
    /// Registrations made within this time go to the portal as one binding.
    static constexpr int kCoalesceMs = 50;

    explicit PortalHotKeys(const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~PortalHotKeys() override;

    /// The portal's trigger of a stored key code and modifier masks, in the XDG shortcuts format
    /// ("CTRL+ALT+r", "ALT+space"); empty for a key that has no keysym.
    static QString trigger(uint32_t keyCode, uint32_t modifiers);

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return m_reason; }
    std::optional<Ref> registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id) override;
    void unregisterHotKey(Ref ref) override;
    void describeHotKey(Ref ref, const QString& name, const QString& description) override;

    /// Whether the desktop has bound `ref` (false until it answered).
    bool isBound(Ref ref) const;

private Q_SLOTS:
    void activated(const QDBusMessage& message);

private:
    struct Entry {
        HotKeyID id;
        QString trigger;
        QString name;  ///< the id the portal knows it by
        QString description;
        bool bound = false;
    };
    void bindSoon();
    void bind();
    void bindIn(const QString& session, int generation);
    void answered(const QVariantMap& results, int generation);
    void failed(const QString& reason, int generation);
    void closeSession();
    QString portalId(Ref ref, const Entry& entry) const;

    QDBusConnection m_bus;
    std::map<Ref, Entry> m_entries;
    Ref m_lastRef = 0;
    QTimer m_coalesce;
    QString m_session;
    int m_generation = 0;
    QString m_reason;
};

}  // namespace quillmar::Platform
