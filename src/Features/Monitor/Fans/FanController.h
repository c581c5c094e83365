#pragma once

#include "Features/Monitor/Fans/FanHelperProtocol.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class QLocalSocket;
class QTimer;

namespace quillmar {

/// The application's side of fan control: judges whether the fan service can
/// be used, sends the user's fan configuration to it, keeps a heartbeat going
/// while the service holds the fans, and hands the fans back before sleep and
/// on quit. Everything runs on the main thread; `changed` follows every change.
class FanController : public QObject {
    Q_OBJECT
public:
    enum class AvailabilityKind { failed, checking, noFans, needsSignedBuild, needsApproval, ready };
    struct Availability {
        AvailabilityKind kind = AvailabilityKind::checking;
        QString text;  ///< with `failed` only
        bool operator==(const Availability&) const = default;
    };

    explicit FanController(QString socketPath, QObject* parent = nullptr);
    ~FanController() override;

    Availability availability() const { return m_availability; }
    bool isControlling() const { return m_controlling; }
    std::optional<int> appliedLevel() const { return m_appliedLevel; }
    std::optional<QString> message() const { return m_message; }
    bool isBusy() const { return m_busy; }
    bool isEnabled() const { return m_enabled; }
    bool heartbeatRunning() const;
    const QString& socketPath() const { return m_socketPath; }
    void setSocketPath(QString path);
    /// Where `resumeAfterWake` comes from (the monitor preferences by default).
    std::function<bool()> resumeAfterWake;

    /// `hasFans` is none while the fan count is unknown.
    void setEnabled(bool enabled, std::optional<bool> hasFans);
    void refreshAvailability(std::optional<bool> hasFans);
    /// Judges the service again (the "Try again" of a failed state).
    void registerHelper();
    void apply(const FanConfiguration& configuration);
    void restoreAutomatic();
    /// Hands the fans back and waits for the answer at most 1.5 s.
    void shutdown();
    void willSleep();
    void didWake();

    static const QString& noAnswerText();

Q_SIGNALS:
    void changed();

private:
    using Completion = std::function<void(std::optional<FanHelperResponse>)>;
    void send(const FanHelperRequest& request, Completion completion);
    /// The connection to the service, connected or still connecting (never
    /// waited for); none when connecting failed at once.
    QLocalSocket* currentConnection();
    void readAnswers();
    void dropConnection();
    void update(const std::optional<FanHelperResponse>& response);
    void startHeartbeat();
    void stopHeartbeat();
    void setAvailability(Availability availability);
    /// Asks the service whether this user may drive the fans; `attempt` counts the asks of one check.
    void judge(int attempt = 0);
    static constexpr int kJudgeAttempts = 8;
    static constexpr int kJudgeRetryMs = 250;
    void notify();

    QString m_socketPath;
    Availability m_availability;
    bool m_controlling = false;
    std::optional<int> m_appliedLevel;
    std::optional<QString> m_message;
    bool m_busy = false;
    bool m_enabled = false;
    std::optional<bool> m_hasFans;
    QPointer<QLocalSocket> m_connection;
    std::deque<Completion> m_pending;
    QByteArray m_unsent;  ///< requests written while the connection is still being made
    QTimer* m_heartbeat = nullptr;
    QTimer* m_answerTimeout = nullptr;
    std::optional<FanConfiguration> m_lastConfiguration;
    std::optional<FanConfiguration> m_pausedForSleep;
    int m_judging = 0;  ///< generation of the availability check
};

}  // namespace quillmar
