#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace quillmar {

class KeepAwake;
class KeepAwakePreferences;

/// Lets a keep-awake session keep the machine running with its lid closed:
/// while a session runs it holds the login manager's lid-switch inhibitor, and
/// gives it back when the session ends, when the mode or the feature is
/// switched off, and at quit (the inhibitor also ends with the process, so a
/// crash cannot leave sleep off). When a session ends with the lid still
/// closed it asks the system to sleep. Optionally it turns the built-in
/// display down while the lid is closed and puts it back afterwards.
class KeepAwakeClosedLid : public QObject {
    Q_OBJECT
public:
    /// What is known of the permission to hold the lid.
    enum class RuleState { unknown, installed, missing };

    KeepAwakeClosedLid();
    ~KeepAwakeClosedLid() override;
    static KeepAwakeClosedLid& shared();

    RuleState ruleState() const { return m_ruleState; }
    bool isWorking() const { return m_isWorking; }
    bool isHoldingLid() const { return m_isHoldingLid; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    /// Whether this machine has a lid at all.
    static bool hasLid();

    /// Once at launch: puts a left-over brightness back and clears a flag a
    /// crash left set.
    void recoverAtLaunch();
    /// At quit: gives everything back at once.
    void shutdown();
    /// A session started while none was active.
    void sessionDidStart();
    /// A session ended: gives sleep and brightness back when held.
    void sessionEnded();
    /// Gives the lid back and lets the system sleep if the lid is closed.
    void restoreSleep();
    /// Puts the saved brightness back, retrying a few times.
    void restoreBuiltInBrightness(int attempt);
    /// Switches the mode on after checking the permission; false when refused.
    bool enable();
    /// Switches the mode off, giving back sleep and brightness.
    void switchOff();
    /// Checks whether the lid may be held; updates `ruleState`.
    bool verifyRule();

    /// The session whose activity decides whether to sleep (the container's).
    KeepAwake* session = nullptr;

    static inline const QString kPermissionError =
        QStringLiteral("Quillmar couldn't get permission to keep your computer awake with the lid closed.");

Q_SIGNALS:
    void changed();

private:
    void sleepIfLidClosed(int attempt);
    bool shouldSleepNow() const;
    void dimBuiltIn();
    void restoreBuiltInBrightnessNow();
    void lidChanged();
    void releaseLid();
    bool sleepDisabledFlag() const;
    void setSleepDisabledFlag(bool on);
    static std::optional<uint32_t> builtInDisplay();
    KeepAwakePreferences& prefs() const;

    RuleState m_ruleState = RuleState::unknown;
    bool m_isWorking = false;
    bool m_isHoldingLid = false;
    std::optional<QString> m_lastError;
    bool m_dimmedBuiltIn = false;
    uint32_t m_lidAssertion = 0;
    QMetaObject::Connection m_lidWatch;
    std::optional<bool> m_lastLid;
};

}  // namespace quillmar
