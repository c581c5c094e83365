#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace quillmar {

/// Counts down a number of minutes with an optional label, and announces the end.
class CountdownTimer : public QObject {
    Q_OBJECT
public:
    CountdownTimer();

    bool isRunning() const { return m_isRunning; }
    bool isPaused() const { return m_isPaused; }
    double total() const { return m_total; }
    double remaining() const { return m_remaining; }
    const QString& label() const { return m_label; }
    const std::optional<QDateTime>& endsAt() const { return m_endsAt; }
    double progress() const { return m_total > 0 ? 1.0 - m_remaining / m_total : 0.0; }

    void start(int minutes, const QString& label);
    void pause();
    void resume();
    void add(int minutes);
    /// Back to idle without announcing anything; the label stays.
    void cancel();
    /// Refreshes the remaining time (the tick calls it).
    void updateRemaining();

    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

Q_SIGNALS:
    void changed();

private:
    void startTicking();
    void finish();

    bool m_isRunning = false;
    bool m_isPaused = false;
    double m_total = 0;
    double m_remaining = 0;
    QString m_label;
    std::optional<QDateTime> m_endsAt;
    QTimer m_tick;
};

}  // namespace quillmar
