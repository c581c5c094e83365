#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QAction;

namespace quillmar {

class RecordingEditorModel;
class PressableButton;
class TextLabel;

/// The recording editor's window: one per movie file, alive while it is open.
/// Main thread only.
class RecordingEditor : public QMainWindow {
    Q_OBJECT
public:
    /// Opens the editor for a movie, or brings forward the one showing it.
    static RecordingEditor* open(const QString& url);
    /// Closes every editor window.
    static void closeAll();
    /// The open editors, in the order they were shown.
    static std::vector<RecordingEditor*> editors();

    RecordingEditorModel& model() const { return *m_model; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit RecordingEditor(const QString& url);
    RecordingEditorModel* m_model;
};

/// The picture of the model's player, letterboxed on black; a click plays or pauses.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(RecordingEditorModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    RecordingEditorModel& m_model;
};

/// The strip of thumbnails with the trim range, its handles and the playhead.
/// A press or drag on the strip moves the playhead; a handle moves its edge.
class TrimBar : public QWidget {
    Q_OBJECT
public:
    explicit TrimBar(RecordingEditorModel& model, double height = 48, QWidget* parent = nullptr);

    struct Geometry {
        double startX = 0, endX = 0, playX = 0;
        QRectF startHandle, endHandle, border, dimBefore, dimAfter;
    };
    /// The layout for a bar `width` wide over the model's values now.
    static Geometry geometry(double width, double height, double duration, double start, double end,
                             double current);
    /// The time under `x` (not clamped: the model applies its limits).
    static double timeAt(double x, double width, double duration);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Drag { none, strip, start, end };
    void dragTo(double x);

    RecordingEditorModel& m_model;
    double m_height;
    Drag m_drag = Drag::none;
};

/// The GIF popover: frame rate, width, the frame count against the limit, and
/// "Export GIF", which stores the choice in the capture settings.
class GIFOptions : public QWidget {
    Q_OBJECT
public:
    GIFOptions(double length, std::function<void(int fps, int width)> exportAction,
               QWidget* parent = nullptr);
    /// floor(fps × length); the limit is 400.
    static int frames(int fps, double length);
    QString frameText() const;
    bool canExport() const;
    void setFps(int fps);
    void setWidth(int width);
    void triggerExport();

protected:
    /// Return (or Enter) exports, as the default button does in a dialog (a popup has none).
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    double m_length;
    std::function<void(int, int)> m_export;
    int m_fps;
    int m_width;
    QLabel* m_count = nullptr;
    QWidget* m_button = nullptr;
};

/// The editor's whole content: the player area, the controls, the status row
/// and the toolbar of the window.
class RecordingEditorView : public QWidget {
    Q_OBJECT
public:
    RecordingEditorView(RecordingEditorModel& model, QMainWindow* window);

    /// "m:ss.s", minutes not carried into hours.
    static QString time(double seconds);
    /// The window's subtitle: size · file size · audio tracks, each where known.
    QString subtitle() const;
    /// Handles a key of the editor's window; true when it was taken.
    bool handleKey(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showGIFOptions();
    void share();

    RecordingEditorModel& m_model;
    QMainWindow* m_window;
    PressableButton* m_play = nullptr;
    TextLabel* m_time = nullptr;
    TextLabel* m_length = nullptr;
    TextLabel* m_lengthNote = nullptr;
    QWidget* m_progressRow = nullptr;
    TextLabel* m_progressTitle = nullptr;
    QProgressBar* m_progress = nullptr;
    TextLabel* m_percent = nullptr;
    QWidget* m_doneRow = nullptr;
    TextLabel* m_doneName = nullptr;
    TextLabel* m_doneSize = nullptr;
    QWidget* m_missing = nullptr;
    PlayerView* m_player = nullptr;
    QAction* m_resetTrim = nullptr;
    QAction* m_gif = nullptr;
    QPushButton* m_export = nullptr;
    QToolButton* m_exportQualities = nullptr;
    QPointer<QWidget> m_gifPopup;
};

}  // namespace quillmar
