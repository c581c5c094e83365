#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace quillmar {

/// The clipboard history: watches the clipboard while the feature is on and
/// keeps the history file. This part holds the watch and the save schedule.
class ClipboardStore : public QObject {
    Q_OBJECT
public:
    ClipboardStore();
    ~ClipboardStore() override;

    /// Starts watching (a 0.5 s poll) unless the watch already runs.
    void start();
    /// The watch timer, or null when not watching. The owner stops the watch by
    /// deleting it and clearing the pointer (`stopWatching`).
    QTimer* timer() const { return m_timer; }
    /// Stops the watch; the history stays.
    void stopWatching();
    /// Removes the observers that clear the clipboard on screen lock and sleep.
    void removeAutoClearObservers();
    bool hasAutoClearObservers() const { return m_autoClearObservers; }

    /// Whether tracking parameters are removed from links copied while watching.
    bool cleanLinks = false;

    /// Writes a pending history save at once; nothing when none is pending.
    void flush();
    bool isSavePending() const { return m_saveWork.isActive(); }

Q_SIGNALS:
    void watchingChanged(bool watching);

private:
    void poll();

    QPointer<QTimer> m_timer;
    QTimer m_saveWork;  ///< the delayed history save; armed by history changes
    bool m_autoClearObservers = false;
};

}  // namespace quillmar
