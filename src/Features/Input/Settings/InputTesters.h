#pragma once

#include "Features/Input/Logic/ScrollPipeline.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QWheelEvent;

namespace quillmar {

class TextLabel;
namespace Charts {
class LineChart;
}
class StatBlock;

/// A test pad of two strips the user scrolls; the status line says how each scroll
/// event reached the application: glided by smooth scrolling, left as the trackpad
/// sent it, or a plain wheel with its step.
class ScrollTestArea : public QWidget {
    Q_OBJECT
public:
    explicit ScrollTestArea(QWidget* parent = nullptr);
    ~ScrollTestArea() override;

    /// The badge ("Smooth", "Trackpad" or "Mouse"; empty without one) and the reading.
    QString kind() const { return m_kind; }
    QString reading() const { return m_reading; }
    /// What one scroll event reads as: the badge and the reading.
    static std::pair<QString, QString> classify(const QWheelEvent& event);
    static const QStringList& lines();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startMonitor();
    void stopMonitor();
    void setStatus(const QString& kind, const QString& reading);

    bool m_monitoring = false;
    QString m_kind;
    QString m_reading;
    TextLabel* m_badge;
    TextLabel* m_status;
};

/// The smooth-scrolling glide for the current tuning: distance over time for one notch
/// and for a quick spin of four.
class GlideCurveView : public QWidget {
    Q_OBJECT
public:
    GlideCurveView(GlideTuning tuning, bool linear, QWidget* parent = nullptr);
    void setTuning(GlideTuning tuning, bool linear);

    struct Point {
        QString series;
        double time = 0;
        double position = 0;
        QString id() const;
    };
    static std::vector<Point> points(const GlideTuning& tuning, bool linear);
    ~GlideCurveView() override;

private:
    void plot(bool animate);
    GlideTuning m_tuning;
    bool m_linear;
    std::unique_ptr<Charts::LineChart> m_chart;
};

/// A rounded pad with a symbol and a caption that answers presses of one mouse button
/// and lights up for a moment when told to.
class TesterPad : public QWidget {
    Q_OBJECT
public:
    TesterPad(const QString& symbol, const QString& caption, Qt::MouseButton button,
              std::function<void()> onPress, QWidget* parent = nullptr);
    /// Lights the pad for `ms` milliseconds.
    void pulse(int ms);
    bool isLit() const { return m_lit; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::MouseButton m_button;
    std::function<void()> m_onPress;
    bool m_lit = false;
};

/// A tester's pad beside a figure and a caption that is lit once there is something to tell.
class PadTester : public QWidget {
    Q_OBJECT
public:
    TesterPad* pad() const { return m_pad; }
    QString caption() const;

protected:
    PadTester(TesterPad* pad, const QString& statLabel, const QString& statValue, QWidget* parent);
    void setCaption(const QString& text, bool lit);

    TesterPad* m_pad;
    StatBlock* m_stat;
    TextLabel* m_caption;
};

/// Shows the time between the last two clicks on its pad and the extra clicks the
/// click filter caught since it appeared.
class ClickSpeedTester : public PadTester {
    Q_OBJECT
public:
    explicit ClickSpeedTester(QWidget* parent = nullptr);
    void click();
    QString gapText() const;
    static QString caughtText(int caught);

private:
    void refresh();
    std::optional<QDateTime> m_lastClick;
    std::optional<int> m_gap;
    int m_baseline;
};

/// The middle-click pad beside the fingers resting on the trackpad now.
class MiddleClickTester : public PadTester {
    Q_OBJECT
public:
    explicit MiddleClickTester(QWidget* parent = nullptr);
    int received() const { return m_received; }
    static QString receivedText(int received);
    QString fingersText() const;

private:
    void refresh();
    int m_received = 0;
    QTimer m_tick;
};

/// A field to type into and the repeated key presses key debounce caught since it
/// appeared or the last "Clear".
class KeyRepeatTester : public QWidget {
    Q_OBJECT
public:
    explicit KeyRepeatTester(QWidget* parent = nullptr);
    QString caption() const;
    static QString caughtText(int caught);
    QLineEdit* field() const { return m_field; }
    QPushButton* clearButton() const { return m_clear; }

private:
    void refresh();
    int m_baseline;
    QLineEdit* m_field;
    TextLabel* m_caption;
    QPushButton* m_clear;
};

}  // namespace quillmar
