#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace quillmar {

/// Tells the input engine when another program holds the keyboard for secure entry (a
/// password prompt or a screen locker), without polling, and names the application
/// that most likely did. Main thread.
class SecureInputMonitor : public QObject {
    Q_OBJECT
public:
    SecureInputMonitor();
    ~SecureInputMonitor() override;

    /// Called after `isOn` changed (the coordinator sets it).
    std::function<void()> onChange;

    void setEnabled(bool on);
    /// Re-reads the state now.
    void check();
    bool isEnabled() const { return m_enabled; }
    bool isOn() const { return m_isOn; }
    const std::optional<QString>& likelyApp() const { return m_likelyApp; }

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> culprit() const;

    bool m_enabled = false;
    bool m_isOn = false;
    std::optional<QString> m_likelyApp;
    QMetaObject::Connection m_watch;
};

}  // namespace quillmar
