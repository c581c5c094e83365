#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace quillmar::Platform {

/// Which object has the keyboard focus on the desktop's accessibility bus, and
/// whether it is a password field. Programs announce focus changes there; the
/// focused object's role is asked once per change and kept.
class AtSpiFocus : public QObject {
    Q_OBJECT
public:
    /// The role accessibility gives text fields that hide what is typed.
    static constexpr uint kPasswordTextRole = 40;

    /// Finds the accessibility bus through `session`; without one, nothing is watched.
    explicit AtSpiFocus(QDBusConnection session = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~AtSpiFocus() override;

    bool isAvailable() const { return m_bus.has_value(); }
    /// Why password fields cannot be recognised, in one sentence; empty while they can.
    QString unavailableReason() const;
    /// Whether the focused object is a password field, as far as the bus has told.
    bool focusIsPasswordField() const { return m_focusedRole == kPasswordTextRole; }

private Q_SLOTS:
    /// Every program's "StateChanged" event (state, detail1, detail2, data, ...).
    void stateChanged(const QDBusMessage& message);

private:
    std::optional<QDBusConnection> m_bus;
    QString m_connectionName;
    std::optional<uint> m_focusedRole;
    QString m_focusedObject;  ///< sender and path of the focused object
    quint64 m_generation = 0;
};

}  // namespace quillmar::Platform
