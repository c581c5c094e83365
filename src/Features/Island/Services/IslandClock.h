#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <map>

class QTimer;

namespace quillmar {

/// The time source and delayed-work scheduler of the island services, so that
/// grace periods and expiring overrides can be driven by a manual clock in tests.
/// Used on the main thread only.
class IslandClock {
public:
    virtual ~IslandClock();
    virtual QDateTime now() const = 0;
    /// Runs `work` once after `ms`; returns a nonzero ticket for `cancel`.
    virtual quint64 after(int ms, std::function<void()> work) = 0;
    /// Cancels pending work; a ticket that already ran or was cancelled is ignored.
    virtual void cancel(quint64 ticket) = 0;
};

/// The wall clock with main-thread timers.
class WallClock : public QObject, public IslandClock {
public:
    WallClock();
    ~WallClock() override;
    QDateTime now() const override;
    quint64 after(int ms, std::function<void()> work) override;
    void cancel(quint64 ticket) override;

private:
    std::map<quint64, QTimer*> m_timers;
    quint64 m_next = 0;
};

}  // namespace quillmar
