#pragma once

#include "Features/Capture/Scroll/ScrollStitcher.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class PressableButton;
class ScrollingCapture;
class SerialQueue;
class SymbolView;
class TextLabel;

/// The dashed border around the captured area, drawn in the 3-point margin
/// of its window, outside the area itself.
class AreaFrameView : public QWidget {
    Q_OBJECT
public:
    explicit AreaFrameView(QWidget* parent = nullptr);
    /// Shows the dashed outline in a window of its own around `area` (global
    /// points), registered as capture chrome; the caller closes it.
    static QWidget* showAround(const QRectF& area);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The control bar: what the session tells the user, Cancel, Auto-scroll and Done.
class ScrollCaptureControls : public QWidget {
    Q_OBJECT
public:
    explicit ScrollCaptureControls(ScrollingCapture& session, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ScrollingCapture& m_session;
    TextLabel* m_title = nullptr;
    TextLabel* m_detail = nullptr;
    SymbolView* m_icon = nullptr;
    PressableButton* m_done = nullptr;
    PressableButton* m_auto = nullptr;
};

/// A capture of one screen area while its content scrolls under it: frames at
/// most every 0.11 s go to the stitcher, and Done (or the height limit, or
/// three minutes) delivers the tall result like any screenshot.
class ScrollingCapture : public QObject {
    Q_OBJECT
public:
    enum class Hint { start, capturing, tooFast, full };

    static constexpr int frameIntervalMs = 110;
    static constexpr int timeLimitMs = 180000;
    /// Wheel clicks posted per frame while scrolling by itself.
    static constexpr int autoScrollClicks = 2;
    /// Unmoved frames in a row after which scrolling by itself ends the session.
    static constexpr int autoScrollEndFrames = 4;

    static ScrollingCapture& shared();
    ScrollingCapture();
    ~ScrollingCapture() override;

    /// Starts a session on `rect` (points from the top-left corner of the
    /// display `displayID`); ignored while one runs.
    void start(quint32 displayID, const QRectF& rect);
    /// Takes one more frame, then delivers; ignored while idle.
    void finish();
    /// Ends at once without a result; ignored while idle.
    void cancel();
    /// Scrolls the window under the area by itself (wheel clicks posted to it)
    /// and finishes when the content stops moving.
    void setAutoScroll(bool on);

    bool isActive() const { return m_active; }
    bool isFinishing() const { return m_finishing; }
    bool autoScroll() const { return m_autoScroll; }
    int capturedHeight() const { return m_capturedHeight; }
    Hint hint() const { return m_hint; }
    double scale() const { return m_scale; }
    /// The area in global Qt coordinates.
    const QRectF& area() const { return m_area; }
    QWidget* frameWindow() const { return m_frameWindow; }
    QWidget* controlsPanel() const { return m_controlsPanel; }

    static QString title(Hint hint, int capturedHeight);
    static QString detail(Hint hint);
    static QString symbol(Hint hint);
    /// Where the control bar goes: below the area, else above it, else inside
    /// near its lower edge; always 8 points inside the visible frame sideways.
    static QRectF controlsFrame(const QRectF& area, const QSizeF& size, const QRectF& visible);

    /// Where the result goes; delivery through the capture output unless a test replaces it.
    std::function<void(const QImage&, double, const std::optional<QString>&)> deliver;

Q_SIGNALS:
    void changed();
    /// The session ended: delivered, cancelled or failed.
    void ended();

private:
    void showChrome();
    void tearDown();
    void begin(quint64 generation);
    void captureNext(quint64 generation);
    void stitched(quint64 generation, ScrollStitcher::Status status, int rows, bool wasFinishing,
                  qint64 startedMs);
    void complete(quint64 generation);
    void fail(const QString& detail);
    void scrollStep();
    void setHint(Hint hint);

    bool m_active = false;
    bool m_finishing = false;
    bool m_finishRequested = false;
    bool m_autoScroll = false;
    int m_unmovedFrames = 0;
    int m_capturedHeight = 0;
    Hint m_hint = Hint::start;
    double m_scale = 2;
    quint64 m_generation = 0;
    quint32 m_displayID = 0;
    QRectF m_rect;  ///< in points from the display's top-left corner
    QRectF m_area;  ///< the same in global coordinates
    std::optional<QString> m_app;
    std::vector<quint32> m_excluded;
    QElapsedTimer m_began;
    QTimer m_next;
    std::shared_ptr<ScrollStitcher> m_stitcher;
    std::unique_ptr<SerialQueue> m_queue;
    QPointer<QWidget> m_frameWindow;
    QPointer<QWidget> m_controlsPanel;
};

}  // namespace quillmar
