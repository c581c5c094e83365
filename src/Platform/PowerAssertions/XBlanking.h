#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

struct _XDisplay;

namespace quillmar {
class RestoreGuard;
}

namespace quillmar::Platform {

/// The X server's own blanking: its screen saver timer and display power
/// management (DPMS), which blank and power down the screen whatever the
/// desktop's services say. While held, the timer is suspended for this client
/// (the server lifts that itself when the client goes), the time-out is set to
/// 0 and DPMS is switched off; both are put back when the last hold ends, and
/// by a guard process should this process die first. Main thread only.
class XBlanking {
public:
    /// The server of `displayName` (the session's display when empty).
    explicit XBlanking(QByteArray displayName = {});
    ~XBlanking();
    XBlanking(const XBlanking&) = delete;
    XBlanking& operator=(const XBlanking&) = delete;

    /// Whether an X server answers.
    bool available() const;
    /// Keeps the server from blanking; false (and why) when it cannot.
    bool hold(QString* why = nullptr);
    /// Ends one hold; the last one puts the settings back.
    void release();

    /// What the guard runs to put back `timeout`, `interval`, `preferBlanking`,
    /// `allowExposures` and DPMS (when `dpmsWasOn`) on `display`.
    static QStringList restoreCommand(const QString& tool, const QString& display, int timeout, int interval,
                                      int preferBlanking, int allowExposures, bool dpmsWasOn);

private:
    void giveBack();

    QByteArray m_name;
    _XDisplay* m_display = nullptr;
    int m_holds = 0;
    int m_timeout = 0, m_interval = 0, m_prefer = 0, m_allow = 0;
    bool m_changedTimeout = false;
    bool m_changedDpms = false;
    bool m_suspended = false;
    std::unique_ptr<RestoreGuard> m_guard;
};

}  // namespace quillmar::Platform
