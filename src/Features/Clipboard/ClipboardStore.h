#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

namespace quillmar {
namespace Platform {
class Pasteboard;
}

/// The clipboard history: watches the general pasteboard while the feature is on,
/// cleans copied links when asked to, and keeps the history file. Main thread only.
class ClipboardStore : public QObject {
    Q_OBJECT
public:
    /// Watches `pasteboard`, or the platform's when none is given.
    explicit ClipboardStore(std::shared_ptr<Platform::Pasteboard> pasteboard = {});
    ~ClipboardStore() override;

    /// How often a pasteboard that does not announce its changes is looked at.
    static constexpr int kPollIntervalMs = 500;

    /// Starts watching from the pasteboard's current change count, so whatever is
    /// on it now is not taken as a copy; nothing when the watch already runs.
    void start();
    /// The watch timer, or null when not watching. A pasteboard that announces its
    /// changes is followed through its signal while the timer exists, and the timer
    /// itself never runs; otherwise it polls every `kPollIntervalMs`.
    QTimer* timer() const { return m_timer; }
    /// Stops the watch; the history stays.
    void stopWatching();
    /// Installs the observers that clear the clipboard on screen lock and sleep;
    /// none while the watch is stopped.
    void updateAutoClearObservers();
    /// Removes them.
    void removeAutoClearObservers();
    bool hasAutoClearObservers() const { return m_autoClearObservers; }

    /// Whether tracking parameters are removed from links copied while watching.
    bool cleanLinks = false;
    /// The last pasteboard change count the watch has seen or this program caused.
    /// Whoever writes the pasteboard on the user's behalf sets it right after the
    /// write, so the write is not taken as a copy.
    qint64 lastChangeCount = 0;

    /// Links cleaned since launch.
    int cleanedLinkCount() const { return m_cleanedLinkCount; }
    /// Cleans the link now on the pasteboard and says how it went in the HUD.
    void cleanCurrentLink();

    Platform::Pasteboard& pasteboard() const { return *m_pasteboard; }

    /// Writes a pending history save at once; nothing when none is pending.
    void flush();
    bool isSavePending() const { return m_saveWork.isActive(); }

Q_SIGNALS:
    void watchingChanged(bool watching);
    void cleanedLinkCountChanged(int count);
    /// The watch took in a change that another program made (after cleaning a
    /// copied link); the history records it from here.
    void changeCaptured(qint64 changeCount);

private:
    void schedulePoll();
    void poll();
    void capture(qint64 changeCount);
    /// Clears the pasteboard and writes `link` as text and as a link; records the
    /// new change count. False when the pasteboard refused the link.
    bool writeLink(const QString& link);
    void countCleaning();

    std::shared_ptr<Platform::Pasteboard> m_pasteboard;
    QPointer<QTimer> m_timer;
    bool m_pollQueued = false;
    QTimer m_saveWork;  ///< the delayed history save; armed by history changes
    bool m_autoClearObservers = false;
    int m_cleanedLinkCount = 0;
};

}  // namespace quillmar
