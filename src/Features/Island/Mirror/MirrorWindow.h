#pragma once

#include "Design/WindowDrag.h"
#include "Features/Island/IslandSettings.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;

namespace quillmar {

class DefaultsStore;
class MirrorCamera;
class MirrorPreview;
class MirrorStateOverlay;
class PressableButton;

namespace Platform {
class Camera;
}

/// The hover controls of the floating mirror: close in the top-left corner, and
/// along the bottom the camera choice (two cameras or more), mirroring and shape.
class MirrorControls : public QWidget {
    Q_OBJECT
public:
    MirrorControls(MirrorCamera& camera, MirrorSettings& settings, std::function<void()> close,
                   QWidget* parent = nullptr);
    /// Follows the settings and the cameras (shape inset, help texts, menu).
    void refresh();

private:
    MirrorCamera& m_camera;
    MirrorSettings& m_settings;
    PressableButton* m_menu = nullptr;
    PressableButton* m_mirror = nullptr;
    PressableButton* m_shape = nullptr;
};

/// The whole content of the floating mirror: black, the picture (while the
/// camera starts or runs; dragging it moves the window), the state message,
/// the controls while the pointer is over it, and a faint inner border.
class MirrorWindowView : public QWidget {
    Q_OBJECT
public:
    MirrorWindowView(MirrorCamera& camera, MirrorSettings& settings, std::function<void()> close,
                     QWidget* parent = nullptr);
    bool hovering() const { return m_hovering; }
    void setHovering(bool on);
    /// The window edges a press at `point` (own coordinates) resizes; none inside.
    Qt::Edges edgesAt(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    /// Shows the resizing cursor of the edges at `point` (own coordinates).
    void pointAt(const QPoint& point);

    MirrorCamera& m_camera;
    MirrorSettings& m_settings;
    MirrorPreview* m_preview = nullptr;
    MirrorStateOverlay* m_overlay = nullptr;
    QWidget* m_border = nullptr;
    MirrorControls* m_controls = nullptr;
    QGraphicsOpacityEffect* m_controlsOpacity = nullptr;
    bool m_hovering = false;
    WindowDrag m_drag{this};  // a press at an edge resizes, anywhere else moves
};

/// Creates, shapes, shows and hides the floating camera mirror, a borderless
/// window above ordinary windows on every desktop that never takes the
/// keyboard; it owns the mirror's camera, which runs exactly while it is open.
class MirrorWindowController : public QObject {
    Q_OBJECT
public:
    /// `camera` none: the platform's; `frames`: where the window's frame is remembered.
    explicit MirrorWindowController(MirrorSettings& settings, DefaultsStore& frames,
                                    std::shared_ptr<Platform::Camera> camera = {}, QObject* parent = nullptr);
    ~MirrorWindowController() override;

    /// Opens the mirror and starts its camera; an open one only comes to the front.
    void show();
    /// Stops the camera and fades the mirror out; safe when nothing is open.
    void close();
    bool isOpen() const { return m_panel && m_panel->isVisible(); }
    QWidget* panel() const { return m_panel; }
    MirrorCamera& camera();

    /// The first opening's frame: 24 points inside the top-right corner of `area`.
    static QRect initialFrame(const QRect& area, MirrorSettings::Shape shape);
    /// The frame for `shape`: the same width and top edge, the height from its aspect.
    static QRect reshaped(const QRect& frame, MirrorSettings::Shape shape);
    static QSize minimumSize(MirrorSettings::Shape shape);
    static inline const QString kFrameKey = QStringLiteral("windowFrame.Quillmar.cameraMirror");

private:
    void applyShape();
    QRect rememberedFrame() const;

    MirrorSettings& m_settings;
    DefaultsStore& m_frames;
    std::shared_ptr<Platform::Camera> m_platformCamera;
    std::unique_ptr<MirrorCamera> m_camera;
    QPointer<QWidget> m_panel;
};

}  // namespace quillmar
