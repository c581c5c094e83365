#pragma once

#include "Features/KeepAwake/KeepAwakeRules.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;

namespace quillmar {

class KeepAwake;
class KeepAwakePreferences;

/// Makes the keep-awake session follow the rules: watches the facts the
/// enabled rules need (running applications, power source, displays,
/// downloads), evaluates shortly after a change, starts a rules session or
/// ends it, ends any session when the battery runs low, and stays out of the
/// way after the user stopped a session by hand.
class KeepAwakeAutomation : public QObject {
    Q_OBJECT
public:
    KeepAwakeAutomation();
    ~KeepAwakeAutomation() override;
    /// The instance over the shared preferences.
    static KeepAwakeAutomation& shared();

    const KeepAwakeRules::Verdict& verdict() const { return m_verdict; }
    bool isSuppressed() const { return m_suppressed; }
    bool isEnabled() const { return m_enabled; }
    int activeDownloads() const { return m_activeDownloads; }

    /// Binds the session and switches the automation on or off.
    void setEnabled(bool enabled, KeepAwake& keepAwake);
    /// Sets the watches up or down for the current settings, then evaluates.
    void rulesChanged();
    /// The user stopped a session: no rules session until the rules stop asking.
    void userStopped();
    /// The reason phrase while enabled, not suppressed and the rules say keep awake.
    std::optional<QString> currentReason() const;

    /// Evaluates the rules now.
    void evaluate();
    /// The screens changed (connected, removed, rearranged).
    void screenParametersChanged();
    /// The folders in which downloads are counted; defaults to Downloads, Desktop and Documents.
    QStringList downloadFolders;
    /// Counts the files being downloaded in the watched folders again.
    void rescanDownloads();

    /// Whether a file name is one that browsers write while downloading.
    static bool isPartialDownload(const QString& fileName);

Q_SIGNALS:
    void changed();

private:
    void schedule(int delayMs);
    void setVerdict(const KeepAwakeRules::Verdict& verdict);
    KeepAwakeRules::State gatherState(const KeepAwakeRules::Config& config) const;

    KeepAwakeRules::Verdict m_verdict;
    bool m_suppressed = false;
    bool m_enabled = false;
    int m_activeDownloads = 0;
    bool m_batteryEnded = false;
    QPointer<KeepAwake> m_keepAwake;
    std::vector<QMetaObject::Connection> m_appsWatch;
    QMetaObject::Connection m_powerWatch;
    QPointer<QObject> m_appsSource;
    QPointer<QObject> m_powerSource;
    std::vector<QMetaObject::Connection> m_displayWatch;
    std::unique_ptr<QFileSystemWatcher> m_downloadsWatch;
    QTimer m_pending;
};

}  // namespace quillmar
