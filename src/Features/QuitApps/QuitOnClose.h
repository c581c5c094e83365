#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace quillmar {

/// Quits the chosen applications shortly after their last window closes. Each
/// watched application's windows are followed; a window that goes starts three
/// checks (0.35 s, 1.0 s and 1.8 s later), and only when every check finds no
/// window left is the application asked to quit the ordinary way. An application
/// whose windows were never seen is never quit. Main thread; window reads run on
/// the window-actions queue.
class QuitOnClose : public QObject {
    Q_OBJECT
public:
    static QuitOnClose& shared();
    QuitOnClose();
    ~QuitOnClose() override;

    /// Never watched, even when listed: the desktop's own shell and session processes.
    static const QStringList& neverQuit();
    static constexpr int kCheckMs[3] = {350, 1000, 1800};
    /// How often the watched applications' windows are compared (X11 has no
    /// per-application window observer).
    static constexpr int kFollowMs = 300;

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    /// Brings the watches in line with the chosen applications.
    void sync();

    bool isWatching(int32_t pid) const { return m_watches.count(pid) > 0; }
    bool isEligible(int32_t pid) const;
    bool hasPendingChecks(int32_t pid) const;

    /// Whether an application has no window left: no visible window, none set aside
    /// on another desktop, and none in its window list. Any thread.
    static bool noWindowLeft(int32_t pid);

private:
    struct Watch {
        int32_t pid = 0;
        bool eligible = false;
        std::set<uint32_t> registered;  // the windows of the latest read
        std::vector<std::unique_ptr<QTimer>> checks;
        bool reading = false;
    };
    void consider(int32_t pid);
    void attach(int32_t pid);
    void detach(int32_t pid);
    void follow();
    void read(int32_t pid);
    void windowsRead(int32_t pid, std::set<uint32_t> windows);
    void scheduleChecks(Watch& watch);
    void check(int32_t pid, bool last);
    void cancelChecks(Watch& watch);

    bool m_enabled = false;
    std::map<int32_t, Watch> m_watches;
    std::vector<QMetaObject::Connection> m_workspaceObservers;
    QTimer m_follow;
};

}  // namespace quillmar
