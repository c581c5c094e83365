#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace quillmar {

/// When a store writes its file: a change schedules the save `delay` after it,
/// so a burst of changes costs one write, but never later than the deadline
/// after the first change not yet saved, however many changes follow (a copy
/// every half second must not put the save off for ever). A save that failed
/// is tried again a while later while nothing else asks for one. Quitting
/// calls `flush()`, which saves at once. Main thread.
class CoalescedSave : public QObject {
    Q_OBJECT
public:
    /// The latest a file store saves after its first unsaved change: with the
    /// time it takes to notice a change and to write, nothing older than two
    /// seconds is lost when the process dies.
    static constexpr int kDeadlineMs = 1500;
    /// Stores inside the settings file: their deadline and the settings
    /// file's own add up to `kDeadlineMs`.
    static constexpr int kSettingsDeadlineMs = 750;
    /// How soon a failed save is tried again.
    static constexpr int kRetryMs = 30000;

    CoalescedSave(int delayMs, int deadlineMs, std::function<void()> save, QObject* parent = nullptr);

    /// Something changed: saves `delay` from now, or at the deadline.
    void schedule();
    /// As `schedule`, with a delay of its own (0: on the next pass of the event loop).
    void schedule(int delayMs);
    /// Saves now when a save is pending; nothing otherwise.
    void flush();
    /// Forgets the pending save without saving.
    void cancel();
    /// The save just made failed: it is tried again later.
    void failed();
    bool isPending() const { return m_delay.isActive() || m_deadline.isActive(); }
    /// The moment the pending save runs at the latest, in milliseconds from now (-1: none).
    int remainingMs() const;

private:
    void fire();

    std::function<void()> m_save;
    QTimer m_delay;
    QTimer m_deadline;
    int m_delayMs;
};

}  // namespace quillmar
