#pragma once

#include "Design/ModuleSurface.h"

#include <QPointer>

class QVariantAnimation;

namespace quillmar {

class CircleIconButton;
class CountdownTimer;
class TextLabel;
class TimerRing;

/// The panel's face of the countdown timer: one-click lengths while idle; a
/// progress ring, the time left and add, pause and cancel while it runs.
class TimerModule : public Module {
    Q_OBJECT
public:
    explicit TimerModule(CountdownTimer& timer, QWidget* parent = nullptr);

    QWidget* idleFace() const { return m_idle; }
    QWidget* runningFace() const { return m_running; }
    TextLabel* timeLabel() const { return m_time; }
    TextLabel* captionLabel() const { return m_caption; }
    CircleIconButton* pauseButton() const { return m_pause; }

private:
    void refresh();

    CountdownTimer& m_timer;
    QWidget* m_idle;
    QWidget* m_running;
    TimerRing* m_ring;
    TextLabel* m_time;
    TextLabel* m_caption;
    CircleIconButton* m_pause;
};

/// The ring of a running timer: a faint track, the progress arc from the top
/// clockwise (never shorter than a dot), and the timer symbol in the middle.
class TimerRing : public QWidget {
    Q_OBJECT
public:
    explicit TimerRing(QWidget* parent = nullptr);
    void setProgress(double progress);
    /// The progress drawn now (it glides to the last one set).
    double progress() const { return m_progress; }
    double targetProgress() const { return m_target; }
    QSize sizeHint() const override { return QSize(38, 38); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
    double m_target = 0;
    QPointer<QVariantAnimation> m_animation;
};

}  // namespace quillmar
