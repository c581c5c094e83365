#pragma once

#include "Features/Island/Views/IslandWindowModel.h"
#include "Features/Island/Window/IslandInteraction.h"

#include <QPointer>
#include <QWidget>

namespace quillmar {

class IslandController;
class IslandRootView;

/// One display's island: its window, its model and its copy of the interaction state
/// machine. The window is as wide as the canvas and only as deep as what the island draws (a
/// compositor shades and blends the whole window): it grows before a change that needs more
/// room and shrinks once the change has come to rest, at its bottom edge only, so what it
/// shows keeps its place on the screen meanwhile. It turns pointer
/// positions into enter and leave events, performs the machine's effects and animates the model; it decides
/// where the window takes pointer input: nowhere at rest, inside the island while peeking or open, and
/// everywhere while it is a drop target. Main thread only.
class IslandWindowController : public QObject {
    Q_OBJECT
public:
    IslandWindowController(QString displayKey, IslandGeometry geometry, double scale,
                           IslandController* owner);
    ~IslandWindowController() override;

    IslandWindowModel& model() { return *m_model; }
    const IslandInteraction& interaction() const { return m_interaction; }
    QWidget* panel() const { return m_panel; }
    const IslandActions& actions() const { return m_actions; }

    void update(const IslandGeometry& geometry, double scale);
    /// Where the pointer counts as on the island (island coordinates, y up).
    QRectF hotRect() const;
    /// The pointer moved (island coordinates): sends enter and leave events.
    void pointerMoved(QPointF point);
    /// After the island was rebuilt (displays or settings changed): the pointer where it is now
    /// counts as just arrived, so that one resting on the island still makes it peek.
    void pointerRestarted(QPointF point);
    /// The only way events enter the state machine.
    void send(const IslandInteraction::Event& event);
    void open(std::optional<IslandSection> section);
    void select(IslandSection section);
    void fileDragMoved(QPointF point);
    void fileDragEnded();
    void receive(const QList<QUrl>& urls);
    void cancelTimers();
    /// Whether the window takes pointer input now, and where.
    bool ignoresMouseEvents() const { return m_ignoresMouse; }
    bool pressedInside = false;
    bool isVisible() const;
    bool isPointerInside() const { return m_isPointerInside; }
    /// Whether the window stays above full-screen windows (fixed for its life: the window
    /// system reads it only when the window is created).
    bool isAboveFullScreen() const { return m_aboveFullScreen; }
    /// Brings the window back above what the window manager raised over it.
    void raise();
    /// The window frame for a canvas, aligned to the display's pixels.
    static QRectF alignedFrame(const QRectF& canvas, double scale);
    /// The part of the canvas the window covers now (canvas coordinates, y down).
    QRect windowArea() const { return m_area; }

private:
    void perform(const IslandInteraction::Effect& effect);
    void updateMousePassThrough();
    void morph(IslandPresentation from, IslandPresentation to);
    void applyFrame();
    /// Sizes the window to what the island draws now and will draw when it comes to rest.
    void fitWindow();
    void placeWindow();
    /// An island rectangle (y up) in canvas coordinates.
    QRectF toCanvas(const QRectF& rect) const;
    int tabCount() const;
    bool hasPrimaryActivity() const;

    QPointer<IslandController> m_owner;
    std::unique_ptr<IslandWindowModel> m_model;
    IslandInteraction m_interaction;
    IslandActions m_actions;
    QPointer<QWidget> m_panel;
    IslandRootView* m_root = nullptr;
    bool m_isPointerInside = false;
    bool m_ignoresMouse = true;
    QRegion m_inputRegion;
    quint64 m_hoverWork = 0;
    quint64 m_collapseWork = 0;
    quint64 m_dragEndWork = 0;
    double m_scale = 1;
    QRect m_canvas;  ///< the canvas in Qt's screen coordinates: room for every outline
    QRect m_area;    ///< the part of it the window covers
    bool m_aboveFullScreen = false;
};

}  // namespace quillmar
