#pragma once

#include <QColor>
#include <QDateTime>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace quillmar {

class ChipButton;
class MonitorNote;
class SpeedTest;
struct SpeedTestResult;
class TextLabel;

/// A titled figure of the speed-test section: symbol and title, the value, an
/// optional detail line.
class SpeedStatCell : public QWidget {
    Q_OBJECT
public:
    SpeedStatCell(const QString& title, const QString& symbol, const QColor& tint, QWidget* parent = nullptr);
    void setValue(const QString& value, const std::optional<QString>& detail = std::nullopt);
    TextLabel* valueLabel() const { return m_value; }
    TextLabel* detailLabel() const { return m_detail; }

private:
    TextLabel* m_value = nullptr;
    TextLabel* m_detail = nullptr;
};

/// The running test's progress: fills over 16 s and waits at 97 % until the end.
class SpeedTestProgress : public QWidget {
    Q_OBJECT
public:
    explicit SpeedTestProgress(QWidget* parent = nullptr);
    void setStartedAt(const std::optional<QDateTime>& startedAt) { m_startedAt = startedAt; }
    /// The bar's value at `now`.
    double value(const QDateTime& now = QDateTime::currentDateTime()) const;
    static double value(const std::optional<QDateTime>& startedAt, const QDateTime& now);
    QSize sizeHint() const override { return QSize(120, 4); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<QDateTime> m_startedAt;
    QTimer m_tick;
};

/// Bars of the recent download speeds, oldest on the left, newest in the accent.
class SpeedHistoryChart : public QWidget {
    Q_OBJECT
public:
    explicit SpeedHistoryChart(const std::vector<SpeedTestResult>& history, QWidget* parent = nullptr);
    /// The bars drawn, in megabits per second, oldest first.
    const std::vector<double>& bars() const { return m_bars; }
    QSize sizeHint() const override { return QSize(120, 30); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_bars;
};

/// The speed-test part of the connection card: start and stop, live figures,
/// the latest result with its rating, recent download speeds and the failure of
/// the last run.
class SpeedTestSection : public QWidget {
    Q_OBJECT
public:
    explicit SpeedTestSection(SpeedTest& test, QWidget* parent = nullptr);

    ChipButton* chip() const { return m_chip; }
    QWidget* content() const { return m_content; }
    MonitorNote* failureNote() const { return m_failure; }

    /// "Low" below 200 RPM, "Medium" below 1000, "High" from 1000.
    static QString rating(double responsiveness);
    /// The result's footnote: relative date, idle latency, the servers.
    static QString footnote(const SpeedTestResult& result,
                            const QDateTime& now = QDateTime::currentDateTime());

private:
    enum class Mode { none, intro, running, result };
    void refresh();
    void rebuild(Mode mode);
    void showLive();

    SpeedTest& m_test;
    ChipButton* m_chip = nullptr;
    QWidget* m_content = nullptr;
    MonitorNote* m_failure = nullptr;
    Mode m_mode = Mode::none;
    QUuid m_shownResult;
    size_t m_shownCount = 0;
    SpeedStatCell* m_download = nullptr;
    SpeedStatCell* m_upload = nullptr;
    SpeedStatCell* m_responsiveness = nullptr;
    SpeedTestProgress* m_progress = nullptr;
};

}  // namespace quillmar
