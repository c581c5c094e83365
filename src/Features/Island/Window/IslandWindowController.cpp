#include "Features/Island/Window/IslandWindowController.h"

#include "Core/FeatureStore.h"
#include "Design/WindowShape.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/Services/IslandClock.h"
#include "Features/Island/Services/IslandFileTray.h"
#include "Features/Island/Views/IslandRootView.h"
#include "Features/Island/Window/IslandController.h"
#include "Platform/DragWatch/DragWatch.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/X11/OverlayWindow.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QWindow>

#include <cmath>

namespace quillmar {

namespace {

/// Where the island rests with an activity beside it, shoulders included: the recording's
/// controls stand below that, not under it.
void keepClearOfRest(QWidget* panel, const IslandGeometry& geometry) {
    const IslandOutline rest = geometry.outline(IslandPresentation::rest, true, 0, std::nullopt);
    const QRectF band = geometry.hanging(rest).adjusted(-rest.shoulder, 0, rest.shoulder, 0);
    CaptureChrome::setKeptClear(panel, Platform::flipped(band).toAlignedRect());
}

using P = IslandPresentation;
using K = IslandInteraction::Event::Kind;

/// The island's window: never takes the keyboard, floats above ordinary windows
/// on every desktop and covers the top panel. Window managers stack a full-screen window
/// above every managed one, docks included: kept in full-screen apps it is an overlay,
/// otherwise a dock that they cover.
class IslandPanel : public QWidget {
public:
    IslandPanel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
        setObjectName(QStringLiteral("islandPanel"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setWindowTitle(QStringLiteral("Quillmar island"));
    }
};

/// Where the desktop's pointer is not seen, the island hears the pointer over its own window
/// (given to its window before any widget in it) as the events the desktop's would have been.
class OwnPointerFeed : public QObject {
public:
    OwnPointerFeed(IslandController* owner, QObject* parent) : QObject(parent), m_owner(owner) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        using Kind = Platform::PointerEvent::Kind;
        if (!m_owner) return false;
        const auto type = event->type();
        if (type == QEvent::Leave) {
            // Gone from the window, so from the island: somewhere off every screen.
            m_owner->ownPointer({Kind::moved, QPoint(-100000, -100000)});
            return false;
        }
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
            type != QEvent::MouseButtonRelease)
            return false;
        const auto* e = static_cast<QMouseEvent*>(event);
        const QPoint at = e->globalPosition().toPoint();
        if (type == QEvent::MouseMove)
            m_owner->ownPointer({e->buttons() & Qt::LeftButton ? Kind::leftDragged : Kind::moved, at});
        else if (type == QEvent::MouseButtonPress && e->button() == Qt::LeftButton)
            m_owner->ownPointer({Kind::leftDown, at});
        else if (type == QEvent::MouseButtonPress && e->button() == Qt::RightButton)
            m_owner->ownPointer({Kind::rightDown, at});
        else if (type == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton)
            m_owner->ownPointer({Kind::leftUp, at});
        return false;
    }

private:
    QPointer<IslandController> m_owner;
};

}  // namespace

QRectF IslandWindowController::alignedFrame(const QRectF& canvas, double scale) {
    const double s = std::max(scale, 1.0);
    auto align = [s](double v) { return std::round(v * s) / s; };
    return {align(canvas.x()), align(canvas.y()), align(canvas.width()), align(canvas.height())};
}

IslandWindowController::IslandWindowController(QString displayKey, IslandGeometry geometry, double scale,
                                               IslandController* owner)
    : QObject(owner),
      m_owner(owner),
      m_scale(scale),
      m_aboveFullScreen(owner && owner->context().settings &&
                        owner->context().settings->fullScreen() == IslandSettings::FullScreen::show) {
    m_model = std::make_unique<IslandWindowModel>(std::move(displayKey), geometry);
    if (owner && owner->context().settings) m_model->setSection(owner->bestSection());
    QPointer<IslandWindowController> self = this;
    m_actions.select = [self](IslandSection s) {
        if (self) self->select(s);
    };
    m_actions.hold = [self](bool on) {
        if (self) self->send(IslandInteraction::Event::held(on));
    };
    m_actions.drop = [self](const QList<QUrl>& urls) {
        if (self) self->receive(urls);
    };
    m_actions.dismiss = [self] {
        if (self) self->send(IslandInteraction::Event::of(K::dismissed));
    };
    QPointer<IslandController> controller = owner;
    m_actions.dragOut = [controller] {
        if (controller) controller->beginDragOut();
    };

    auto* panel = new IslandPanel;
    if (m_aboveFullScreen) Platform::OverlayWindow::makeOverlay(panel);
    m_panel = panel;
    keepClearOfRest(panel, geometry);
    m_root = new IslandRootView(*m_model, m_actions, owner, panel);
    // Without a compositor, what lies outside the island's shape would show black: the
    // window is cut to the outline, which also changes inside one window size.
    QPointer<IslandRootView> root = m_root;
    // With a compositor the resting window keeps what it draws, soft edge included, and where it
    // takes the pointer, and no more: the window is much wider than the resting island, and the
    // rest of it would cover the strip's icons (a window manager's frame around it takes their
    // clicks). While it moves or is open it stays whole, as every frame of a change needs.
    WindowShape::setOutline(
        panel, [root] { return root ? root->windowOutline().translated(root->pos()) : QPainterPath(); },
        WindowShape::Cut::withoutCompositor,
        [this, root] {
            QPainterPath kept;
            if (!root || m_model->presentation() != P::rest || !root->isSettled()) return kept;
            const QRectF drawn = root->drawnArea() | toCanvas(hotRect());
            kept.addRect(QRectF(drawn.toAlignedRect()).translated(root->pos()));
            return kept;
        });
    auto reshape = [this] {
        if (m_panel) WindowShape::refresh(m_panel);
    };
    // The window grows when a change starts (what it moves through lies between where it starts
    // and where it ends, so the frames between need no fitting) and shrinks when all has ended.
    auto refit = [this] {
        fitWindow();
        if (m_panel) WindowShape::refresh(m_panel);
    };
    connect(m_model.get(), &IslandWindowModel::frameChanged, this, reshape);
    connect(m_model.get(), &IslandWindowModel::presentationChanged, this, refit);
    connect(m_model.get(), &IslandWindowModel::contentHeightsChanged, this, refit);
    connect(m_model.get(), &IslandWindowModel::sectionChanged, this, refit);
    connect(m_root, &IslandRootView::outlineMoved, this, reshape);
    connect(m_root, &IslandRootView::areaChanged, this, refit);
    // Live activities coming and going change the resting outline, and the window with it.
    if (owner && owner->context().hub) connect(owner->context().hub, &IslandHub::changed, this, refit);
    // Other docks at the top edge (our own menu-bar strip among them) share its layer: it
    // comes to the front whenever it changes how it presents itself.
    connect(m_model.get(), &IslandWindowModel::presentationChanged, this, [this] {
        if (m_panel) m_panel->raise();
    });
    applyFrame();
    panel->winId();  // the native window, so it can be marked before it is shown
    Platform::OverlayWindow::keepContentsOnScreen(panel);
    if (!m_aboveFullScreen) Platform::OverlayWindow::makeDock(panel);
    if (owner && !owner->seesDesktopPointer() && panel->windowHandle())
        panel->windowHandle()->installEventFilter(new OwnPointerFeed(owner, panel));
    // Worked out while the window was not marked yet: said again now that it is.
    Platform::OverlayWindow::setInputRegion(panel, m_inputRegion);
    panel->show();
    // A compositor may take a window that was sized before it was first mapped (the window
    // manager's frame always is) for an opaque one and shade its whole rectangle, until its size
    // changes: it changes once now, after the map.
    panel->resize(panel->width(), panel->height() + 1);
    placeWindow();
    panel->raise();
    // Like the capture tools' own overlays, the island never shows in our screenshots and recordings.
    CaptureChrome::add(panel);
}

IslandWindowController::~IslandWindowController() {
    cancelTimers();
    if (m_owner) m_owner->clock().cancel(m_dragEndWork);
    delete m_panel.data();
}

bool IslandWindowController::isVisible() const { return m_panel && m_panel->isVisible(); }

void IslandWindowController::applyFrame() {
    m_canvas = Platform::flipped(alignedFrame(m_model->geometry().canvas(), m_scale)).toRect();
    // The root view keeps the whole canvas, placed so that it stays where it is on the screen
    // whatever part of it the window covers.
    m_root->resize(m_canvas.size());
    m_area = QRect();
    fitWindow();
}

QRectF IslandWindowController::toCanvas(const QRectF& rect) const {
    return Platform::flipped(rect).translated(-QPointF(m_canvas.topLeft()));
}

void IslandWindowController::fitWindow() {
    if (!m_panel || !m_root || m_canvas.isEmpty()) return;
    const P p = m_model->presentation();
    QRectF wanted = m_root->settledArea();
    // Where the window takes the pointer lies inside it: the open island, and the whole zone a
    // dragged file counts in while it is a drop target.
    if (p == P::peek || p == P::expanded) wanted |= toCanvas(hotRect());
    if (p == P::dropTarget) wanted |= toCanvas(m_model->geometry().dropRect(true));
    QRect area = wanted.toAlignedRect();
    // While something moves the window only grows; it shrinks once all has come to rest.
    if (!m_root->isSettled()) area |= m_root->drawnArea().toAlignedRect() | m_area;
    // The window keeps its top left corner and the canvas's width; only its bottom edge follows
    // what the island draws. The window manager moves a window on its own time, so a window
    // moved to stay centred would show a frame for the new place at the old one (the pill moved
    // aside and cut off) or, cut to its shape without a compositor, the old cut at the new place
    // with the bare window beside it.
    area = QRect(0, 0, m_canvas.width(), area.bottom() + 1);
    area &= QRect(QPoint(0, 0), m_canvas.size());
    if (area.isEmpty()) area = QRect(m_canvas.width() / 2, 0, 1, 1);
    if (area == m_area) return;
    m_area = area;
    placeWindow();
}

void IslandWindowController::placeWindow() {
    m_root->move(-m_area.topLeft());
    m_panel->setGeometry(m_area.translated(m_canvas.topLeft()));
    // The input region is in the window's own coordinates: worked out again for the new origin.
    updateMousePassThrough();
}

void IslandWindowController::update(const IslandGeometry& geometry, double scale) {
    const QRect canvas = Platform::flipped(alignedFrame(geometry.canvas(), scale)).toRect();
    if (m_model->geometry() == geometry && canvas == m_canvas && m_panel &&
        m_panel->geometry() == m_area.translated(m_canvas.topLeft()))
        return;
    m_scale = scale;
    // Moved in place, never withdrawn: a window manager forgets a withdrawn window's desktop
    // and states (it would come back on one desktop only, in the task lists), and marks set
    // again before it maps the window anew race with its own clean-up.
    m_model->setGeometry(geometry);
    keepClearOfRest(m_panel, geometry);
    applyFrame();
    if (isVisible()) {
        m_panel->raise();
        Platform::OverlayWindow::setInputRegion(m_panel, m_inputRegion);
    }
}

void IslandWindowController::raise() {
    if (isVisible()) m_panel->raise();
}

int IslandWindowController::tabCount() const {
    return m_owner ? int(m_owner->availableSections().size()) : 0;
}

bool IslandWindowController::hasPrimaryActivity() const {
    return m_owner && m_owner->context().hub && m_owner->context().hub->arrangement().primary.has_value();
}

QRectF IslandWindowController::hotRect() const {
    const IslandGeometry& g = m_model->geometry();
    IslandArrangement arrangement;
    if (m_owner && m_owner->context().hub) arrangement = m_owner->context().hub->arrangement();
    const IslandOutline o = g.outline(m_model->presentation(), arrangement.primary.has_value(), tabCount(),
                                      m_model->contentHeight());
    QRectF r = g.hanging(o);
    if (m_model->presentation() == P::rest) {
        r = r.united(g.notch).adjusted(-4, -3, 4, 3);
        if (arrangement.secondary) r.setWidth(r.width() + g.notch.height() + 6 + 4);
    }
    // The row the island hangs from (the display's very top row, or the one below a bar there)
    // counts as inside.
    const double top = g.hangLine();
    r.setHeight(top - r.y() + 2);
    return r;
}

void IslandWindowController::pointerMoved(QPointF point) {
    if (isVisible()) {
        const bool inside = hotRect().contains(point);
        if (inside != m_isPointerInside) {
            m_isPointerInside = inside;
            send(IslandInteraction::Event::of(inside ? K::pointerEntered : K::pointerExited));
            updateMousePassThrough();
        }
    } else if (m_isPointerInside) {
        m_isPointerInside = false;
        send(IslandInteraction::Event::of(K::pointerExited));
    }
}

void IslandWindowController::pointerRestarted(QPointF point) {
    // Whether the pointer is inside is found out again: a pointer already resting on the
    // island, which moves no more, enters it anew.
    if (m_isPointerInside) {
        m_isPointerInside = false;
        send(IslandInteraction::Event::of(K::pointerExited));
    }
    pointerMoved(point);
}

void IslandWindowController::send(const IslandInteraction::Event& event) {
    if (m_owner && m_owner->context().settings) {
        const IslandSettings& s = *m_owner->context().settings;
        m_interaction.opensOnHover = s.openMode() == IslandSettings::OpenMode::hover;
        m_interaction.hoverDelay = s.hoverDelay();
    }
    const P before = m_interaction.presentation;
    for (const auto& effect : m_interaction.handle(event)) perform(effect);
    const P after = m_interaction.presentation;
    if (after == before) return;
    if (before == P::expanded && m_model->section() == IslandSection::camera && m_owner &&
        m_owner->context().stopCamera)
        m_owner->context().stopCamera();
    if (after == P::expanded && event.kind != K::filesDropped && m_owner) {
        const IslandSection best = m_owner->bestSection();
        if (best != m_model->section()) m_model->setSection(best);
    }
    morph(before, after);
    if (m_owner) pointerMoved(m_owner->pointerLocation());
    updateMousePassThrough();
    if (after == P::expanded && m_owner) m_owner->didExpand(this);
    if ((after == P::peek || after == P::expanded) && m_owner && m_owner->context().hub)
        m_owner->context().hub->tray().pruneMissing();
}

void IslandWindowController::perform(const IslandInteraction::Effect& effect) {
    using E = IslandInteraction::Effect::Kind;
    if (!m_owner) return;
    IslandClock& clock = m_owner->clock();
    QPointer<IslandWindowController> self = this;
    switch (effect.kind) {
        case E::scheduleHover:
            clock.cancel(m_hoverWork);
            m_hoverWork = clock.after(int(std::lround(effect.delay * 1000)), [self] {
                if (!self) return;
                self->m_hoverWork = 0;
                self->send(IslandInteraction::Event::of(K::hoverElapsed));
            });
            break;
        case E::scheduleCollapse:
            clock.cancel(m_collapseWork);
            m_collapseWork = clock.after(int(std::lround(effect.delay * 1000)), [self] {
                if (!self) return;
                self->m_collapseWork = 0;
                self->send(IslandInteraction::Event::of(K::collapseElapsed));
            });
            break;
        case E::cancelTimers: cancelTimers(); break;
        case E::expandFeedback:
            // No haptic feedback hardware is driven on this desktop.
            break;
    }
}

void IslandWindowController::cancelTimers() {
    if (!m_owner) return;
    m_owner->clock().cancel(m_hoverWork);
    m_owner->clock().cancel(m_collapseWork);
    m_hoverWork = m_collapseWork = 0;
}

void IslandWindowController::morph(P from, P to) {
    const IslandGeometry& g = m_model->geometry();
    const bool activity = hasPrimaryActivity();
    const IslandOutline a = g.outline(from, activity, tabCount(), m_model->contentHeight());
    const IslandOutline b = g.outline(to, activity, tabCount(), m_model->contentHeight());
    // A change that arrives while the outline still moves takes over from the shape drawn now.
    std::optional<IslandOutline> start;
    if (m_model->progress() < 1 && m_root) start = m_root->currentOutline();
    if (Motion::reduceMotion()) {
        // A short plain ease instead of a spring, without the wait for leaving content.
        m_model->setPresentation(to, IslandAnimation::morph(), 0, start);
        return;
    }
    if (b.width * b.height >= a.width * a.height)
        m_model->setPresentation(to, IslandAnimation::morph(), 0, start);
    else if (from == P::expanded || from == P::dropTarget)
        m_model->setPresentation(to, IslandAnimation::morphBack(), 70, start);
    else
        m_model->setPresentation(to, IslandAnimation::morphBack(), 0, start);
}

void IslandWindowController::updateMousePassThrough() {
    const P p = m_interaction.presentation;
    bool ignores = true;
    QRegion region;
    if (p == P::dropTarget) {
        ignores = false;
        region = QRegion(QRect(QPoint(0, 0), m_area.size()));
    } else if (((p == P::peek || p == P::expanded) && m_isPointerInside) ||
               (m_owner && !m_owner->seesDesktopPointer())) {
        // Where only our own windows see the pointer, the island takes it over itself at rest
        // too: nothing else would tell it the pointer came.
        ignores = false;
        // Inside the island only: clicks beside it still reach what lies below.
        region = QRegion(toCanvas(hotRect()).translated(-QPointF(m_area.topLeft())).toAlignedRect());
    }
    if (ignores == m_ignoresMouse && region == m_inputRegion) return;
    m_ignoresMouse = ignores;
    m_inputRegion = region;
    Platform::OverlayWindow::setInputRegion(m_panel, region);
}

void IslandWindowController::select(IslandSection section) {
    if (section == m_model->section()) return;
    if (m_model->section() == IslandSection::camera && m_owner && m_owner->context().stopCamera)
        m_owner->context().stopCamera();
    m_model->setSection(section);
    if (m_owner && m_owner->context().settings) m_owner->context().settings->setLastSection(section);
}

void IslandWindowController::open(std::optional<IslandSection> section) {
    if (!section) {
        send(IslandInteraction::Event::of(K::openRequested));
        return;
    }
    // The page asked for is there at once, also over the page the expansion chose itself.
    m_model->setSection(*section, std::nullopt);
    send(IslandInteraction::Event::of(K::openRequested));
    if (m_model->section() != *section) m_model->setSection(*section, std::nullopt);
}

void IslandWindowController::fileDragMoved(QPointF point) {
    if (!isVisible() || !m_owner || !m_owner->context().settings) return;
    if (m_owner->context().settings->hiddenSections().count(IslandSection::tray)) return;
    const bool targeted = m_model->presentation() == P::dropTarget;
    const bool inside = m_model->geometry().dropRect(targeted).contains(point);
    if (inside && !targeted) send(IslandInteraction::Event::of(K::fileDragEntered));
    if (!inside && targeted) send(IslandInteraction::Event::of(K::fileDragExited));
}

void IslandWindowController::fileDragEnded() {
    if (!m_owner) return;
    QPointer<IslandWindowController> self = this;
    m_owner->clock().cancel(m_dragEndWork);
    // A drop arriving meanwhile has already opened the island: it is not undone.
    m_dragEndWork = m_owner->clock().after(250, [self] {
        if (self && self->m_model->presentation() == P::dropTarget)
            self->send(IslandInteraction::Event::of(K::fileDragExited));
    });
}

void IslandWindowController::receive(const QList<QUrl>& urls) {
    if (m_owner && m_owner->context().hub) m_owner->context().hub->tray().add(urls);
    if (m_model->section() != IslandSection::tray) m_model->setSection(IslandSection::tray);
    send(IslandInteraction::Event::of(K::filesDropped));
}

}  // namespace quillmar
