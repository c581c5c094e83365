#pragma once

#include <QWidget>

class QLabel;

namespace quillmar {

class CountdownTimer;
class IslandPillButton;

/// The timer page: a grid of preset durations while no countdown exists, else
/// a dial with the remaining time, the end time, its controls and quick
/// restarts. Keeps no state of its own; redraws as the timer changes.
class IslandTimerSection : public QWidget {
    Q_OBJECT
public:
    explicit IslandTimerSection(CountdownTimer& timer, QWidget* parent = nullptr);

    /// The fixed durations of the quick-restart chips, in minutes.
    static const std::vector<int>& quickRestarts();
    /// The chip's text: "25m", "1h".
    static QString chipText(int minutes);
    /// A tile's number and unit: {"25", "min"}, {"1", "hour"}, {"2", "hours"}.
    static std::pair<QString, QString> tileText(int minutes);
    /// The dial's caption: "Paused", else the label, else "Timer".
    static QString caption(const CountdownTimer& timer);
    /// "Paused", or "Ends at " and the end time in the locale's short form.
    static QString headline(const CountdownTimer& timer, const QDateTime& now);
    /// The total in whole minutes (halves away from zero) and " minute timer".
    static QString totalLine(const CountdownTimer& timer);

    bool showsRunningFace() const;

private:
    void refresh();

    CountdownTimer& m_timer;
    QWidget* m_presets = nullptr;
    QWidget* m_running = nullptr;
    QWidget* m_dial = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_total = nullptr;
    IslandPillButton* m_pause = nullptr;
};

}  // namespace quillmar
