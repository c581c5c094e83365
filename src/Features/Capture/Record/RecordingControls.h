#pragma once

#include "Design/PaintedImage.h"
#include "Design/WindowDrag.h"
#include "Features/Capture/CaptureSelector.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace quillmar {

class PressableButton;
class ScreenRecorder;

/// The recording pill (a pulsing dot, the elapsed time, the microphone mark,
/// pause or resume, stop; a context menu that also discards) at the top of the
/// recorded display, and the dashed frame around a recorded area. Both are
/// capture chrome: no recording or screenshot shows them. Main thread only.
class RecordingControls {
public:
    static RecordingControls& shared();

    /// Shows the pill (and for an area the frame) for a recording of `target`,
    /// replacing any shown before.
    void show(const RecordTarget& target);
    /// Removes the pill and the frame; nothing when none is shown.
    void close();

    QWidget* pill() const { return m_pill; }
    QWidget* frame() const { return m_frame; }

    /// Where the pill goes: centred 6 points below the top of `visible`, or 10
    /// points above its bottom when the recorded `area` (global points) lies
    /// under that place.
    static QRect pillFrame(QSize pill, const QRect& visible, const std::optional<QRect>& area);
    /// The screen's visible area and, for an area target, the area in global
    /// points; the primary screen when the target's display is not found.
    struct Placement {
        QRect visible;
        std::optional<QRect> area;
    };
    static Placement placement(const RecordTarget& target);

private:
    QPointer<QWidget> m_pill;
    QPointer<QWidget> m_frame;
};

/// The pill's content: it follows the recorder's state, time and microphone.
class RecordingPill : public QWidget {
    Q_OBJECT
public:
    explicit RecordingPill(ScreenRecorder& recorder, QWidget* parent = nullptr);

    /// "Starting…" while starting or finishing, else the whole elapsed seconds.
    QString timeText() const;
    PressableButton* pauseButton() const { return m_pause; }
    PressableButton* stopButton() const { return m_stop; }
    QSize sizeHint() const override;
    /// The context menu's entries, in order (for tests: the titles).
    QStringList menuTitles() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    void placeButtons();
    /// The pill's size follows what it shows (the window too, about its middle).
    void fitContent();
    static QFont timeFont();
    /// The width the label's column takes, for what it says now.
    int measureTimeWidth() const;

    ScreenRecorder& m_recorder;
    PressableButton* m_pause;
    PressableButton* m_stop;
    QTimer* m_pulse;
    double m_dotOpacity = 1;
    qint64 m_pulseStartMs = 0;
    int m_timeWidth = 0;  ///< measured as the label changes, not on each of the dot's frames
    PaintedImage m_glass;
    WindowDrag m_drag{this};
};

/// The 3-2-1 before a recording, in the middle of what will be recorded. A click
/// anywhere on it or Esc calls the cancel action once per press.
class CountdownOverlay : public QWidget {
    Q_OBJECT
public:
    CountdownOverlay(const RecordTarget& target, std::function<void()> onCancel);
    /// Puts it on screen, taking the keyboard so that Esc reaches it.
    void show();
    /// Takes it off screen (it deletes itself).
    void close();
    void setNumber(int number);
    int number() const { return m_number; }

    /// The overlay's centre in global points for a target.
    static QPoint centre(const RecordTarget& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF hintCapsule() const;
    std::function<void()> m_onCancel;
    int m_number = 3;
};

}  // namespace quillmar
