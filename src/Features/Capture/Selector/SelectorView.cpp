#include "Features/Capture/Selector/SelectorView.h"

#include "Design/Motion.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Selector/LoupeView.h"
#include "Features/Capture/Selector/SelectorGeometry.h"
#include "Features/Capture/Selector/SelectorKeys.h"
#include "Features/Capture/Selector/SelectorToolbar.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/Platform.h"
#include "Platform/WindowServer/WindowServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace quillmar {
namespace {

namespace Geo = SelectorGeometry;

/// How long the loupe's colour line says "Copied " after C.
constexpr int copiedMs = 1200;

QColor selectorBlack(double alpha) { return QColor(0, 0, 0, int(std::lround(255 * alpha))); }

/// The distance from the bottom of `frame` to the bottom of the area windows may use on that screen.
double bottomInset(const QRect& frame) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry() == frame) return frame.bottom() - screen->availableGeometry().bottom();
    }
    return 0;
}

}  // namespace

SelectorView::SelectorView(CaptureSelector& controller, int index, const SelectorScreen& session)
    : QWidget(nullptr,
              Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::BypassWindowManagerHint),
      m_controller(controller),
      m_index(index),
      m_displayID(session.display.displayID),
      m_frame(session.display.frame),
      m_snapshot(session.snapshot),
      m_scale(session.scale) {
    setObjectName(QStringLiteral("selectorView"));
    // Without a compositor a transparent overlay would show garbage, so it always
    // shows the still there (captures are still taken live when freezing is off).
    m_translucent = Platform::services().windowServer->showsTranslucentWindows();
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(m_frame);
    m_visibleFrame = QRectF(0, bottomInset(m_frame), m_frame.width(), m_frame.height());

    m_loupe = new LoupeView(this);
    m_loupe->hide();
    m_sizePill = new PillLabel(this);
    m_sizePill->hide();
    m_notice = new PillLabel(this);
    m_notice->setObjectName(QStringLiteral("selectorNotice"));
    m_notice->hide();
    m_toolbar = new SelectorToolbar(
        controller,
        [selector = QPointer<CaptureSelector>(&controller)] {
            if (!selector) return;
            for (SelectorView* view : selector->views()) view->optionsDidChange();
        },
        this);
    m_toolbarOpacity = new QGraphicsOpacityEffect(m_toolbar);
    m_toolbarOpacity->setOpacity(1);
    m_toolbar->setGraphicsEffect(m_toolbarOpacity);
    m_toolbarFade = new QVariantAnimation(this);
    m_toolbarFade->setDuration(180);
    connect(m_toolbarFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_toolbarOpacity->setOpacity(v.toDouble()); });
    placeToolbar();

    const QPoint pointer = QCursor::pos();
    if (m_frame.contains(pointer)) {
        const QPoint local = pointer - m_frame.topLeft();
        m_mouse = QPointF(local.x(), height() - local.y());
        m_hasPointer = true;
    }
    updateCursor();
}

SelectorView::~SelectorView() = default;

void SelectorView::takeKeyboard() {
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    // On X11 another application may hold the focus; the grab brings Escape here anyway.
    if (isVisible()) grabKeyboard();
}

void SelectorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_hasPointer)
        m_controller.updateHover(highlightsWindows(m_controller.mode())
                                     ? std::optional(globalPoint(effectivePointer()))
                                     : std::nullopt);
}

void SelectorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToolbar();
}

std::optional<QRectF> SelectorView::selection() const {
    if (!m_selection) return std::nullopt;
    return Geo::topLeftRect(*m_selection, height());
}

QRectF SelectorView::toViewRect(const QRectF& r) const { return Geo::topLeftRect(r, height()); }

QPointF SelectorView::toWidgetPoint(QPointF p) const { return QPointF(p.x(), height() - p.y()); }

QPoint SelectorView::pixelAt(QPointF p) const {
    return Geo::pixelAt(p, height(), m_scale, m_snapshot ? std::optional(m_snapshot->size()) : std::nullopt);
}

QPointF SelectorView::globalPoint(QPointF p) const {
    // The display's frame in bottom-left global coordinates of the primary screen.
    const double main = m_controller.mainScreenHeight();
    const QRectF frame(m_frame.x(), main - m_frame.y() - m_frame.height(), m_frame.width(), m_frame.height());
    return Geo::globalTopLeft(p, frame, main);
}

std::optional<QRectF> SelectorView::hoveredLocalRect() const {
    const auto& hovered = m_controller.hoveredWindow();
    if (!highlightsWindows(m_controller.mode()) || !hovered) return std::nullopt;
    const double main = m_controller.mainScreenHeight();
    const QRectF frame(m_frame.x(), main - m_frame.y() - m_frame.height(), m_frame.width(), m_frame.height());
    return Geo::localWindowRect(hovered->frame, frame, main, bounds());
}

void SelectorView::placeChild(QWidget* child, QPointF origin) {
    child->move(int(std::lround(origin.x())), int(std::lround(height() - origin.y() - child->height())));
}

bool SelectorView::pointerOverChrome() const {
    const QPointF at = toWidgetPoint(m_mouse);
    if (m_toolbar->isVisible() && m_toolbarOpacity->opacity() > 0.5 &&
        QRectF(m_toolbar->geometry()).adjusted(-6, -6, 6, 6).contains(at))
        return true;
    return m_actionBar && QRectF(m_actionBar->geometry()).adjusted(-6, -6, 6, 6).contains(at);
}

void SelectorView::updateHover() {
    const bool tracking = highlightsWindows(m_controller.mode()) &&
                          (m_phase == Phase::idle || m_phase == Phase::pressing) && !pointerOverChrome();
    m_controller.updateHover(tracking ? std::optional(globalPoint(effectivePointer())) : std::nullopt);
}

void SelectorView::updateCursor() {
    const CaptureMode mode = m_controller.mode();
    if (pointerOverChrome()) return setCursor(Qt::ArrowCursor);
    if (m_phase == Phase::adjusting && m_selection) {
        if (ResizeHandles::hit(effectivePointer(), *m_selection, Geo::cursorHandleRadius))
            return setCursor(Qt::CrossCursor);
        if (m_selection->contains(effectivePointer())) return setCursor(Qt::OpenHandCursor);
    }
    if (mode == CaptureMode::window || mode == CaptureMode::screen)
        return setCursor(SelectorCursors::camera());
    setCursor(Qt::CrossCursor);
}

void SelectorView::refresh() {
    const CaptureMode mode = m_controller.mode();
    const bool active = m_controller.activeIndex() == m_index;
    const std::optional<QRectF> hovered = hoveredLocalRect();
    m_hole.reset();
    m_border.reset();
    m_holeRounded = false;
    m_borderWidth = 1;
    m_crosshair = false;
    const bool idleOrPressing = m_phase == Phase::idle || m_phase == Phase::pressing;
    if (mode == CaptureMode::window ||
        (mode == CaptureMode::record && !m_selection && hovered && idleOrPressing)) {
        m_dimAlpha = 0.32;
        if (hovered) {
            m_hole = m_border = *hovered;
            m_holeRounded = true;
            m_borderWidth = 3;
        }
    } else if (mode == CaptureMode::screen) {
        m_dimAlpha = active ? 0 : 0.4;
        if (active) {
            m_border = bounds().adjusted(3, 3, -3, -3);
            m_borderWidth = 6;
        }
    } else if (mode == CaptureMode::color) {
        m_dimAlpha = 0;
    } else if (m_selection) {
        m_dimAlpha = 0.42;
        m_hole = *m_selection;
        m_border = m_selection->adjusted(-0.5, -0.5, 0.5, 0.5);
    } else {
        m_dimAlpha = 0.16;
        m_crosshair = active && m_hasPointer && m_phase == Phase::idle && !pointerOverChrome();
    }
    m_handles =
        m_selection && !(m_phase == Phase::idle || m_phase == Phase::pressing || m_phase == Phase::drawing);
    updateLoupe();
    updateBadge(hovered);
    updateNotice();
    updateToolbarVisibility();
    update();
}

void SelectorView::updateLoupe() {
    const CaptureMode mode = m_controller.mode();
    const bool wanted = CaptureSettings::shared().showLoupe.get() || mode == CaptureMode::color;
    const bool shows = wanted && mode != CaptureMode::window && mode != CaptureMode::screen && m_snapshot &&
                       m_controller.activeIndex() == m_index && m_hasPointer && !pointerOverChrome() &&
                       !(mode == CaptureMode::record && m_controller.hoveredWindow() && !m_selection) &&
                       (m_phase == Phase::idle || m_phase == Phase::pressing || m_phase == Phase::drawing);
    if (shows) {
        const QPointF p = effectivePointer();
        const QPoint pixel = pixelAt(p);
        m_loupe->image = &*m_snapshot;
        m_loupe->pixel = pixel;
        QStringList lines{QStringLiteral("%1, %2")
                              .arg(qint64(std::floor(p.x())))
                              .arg(qint64(std::floor(height() - p.y())))};
        if (m_phase == Phase::drawing && m_selection) lines << Geo::sizeText(m_selection->size());
        m_loupe->swatch.reset();
        if (auto color = ImageEffects::color(pixel, *m_snapshot)) {
            const auto sample = ColorPicker::Sample::make(color->redF(), color->greenF(), color->blueF());
            QString line = sample.string(ColorPicker::Format::hex);
            if (QDateTime::currentDateTime() < m_copiedUntil) line.prepend(QStringLiteral("Copied "));
            lines << line;
            QColor swatch = *color;
            swatch.setAlphaF(1);
            m_loupe->swatch = swatch;
        }
        m_loupe->lines = lines;
        const double h = Geo::loupeHeight(int(lines.size()));
        const QRectF frame = Geo::loupeFrame(p, h, bounds());
        m_loupe->resize(int(frame.width()), int(std::ceil(frame.height())));
        placeChild(m_loupe, frame.topLeft());
        m_loupe->show();
        m_loupe->update();
        m_sizePill->hide();
        return;
    }
    m_loupe->hide();
    if (m_selection && m_phase != Phase::idle && m_phase != Phase::pressing && dragsArea(mode)) {
        m_sizePill->setText(Geo::sizeText(m_selection->size()));
        placeChild(m_sizePill, Geo::sizeLabelOrigin(*m_selection, m_sizePill->size()));
        m_sizePill->setVisible(!(m_phase == Phase::adjusting && m_actionBar));
        return;
    }
    m_sizePill->hide();
}

void SelectorView::updateBadge(const std::optional<QRectF>& hovered) {
    const auto& window = m_controller.hoveredWindow();
    if (hovered && window && !m_selection && (m_phase == Phase::idle || m_phase == Phase::pressing)) {
        if (!m_badge || m_badgeWindowID != window->id) {
            delete m_badge;
            m_badge = new WindowBadge(m_controller.icon(window->pid), window->appName, window->title,
                                      Geo::sizeText(window->frame.size(), true), this);
            // Directly under the toolbar.
            m_badge->stackUnder(m_toolbar);
            m_badge->show();
            m_badgeWindowID = window->id;
        }
        placeChild(m_badge, Geo::badgeOrigin(*hovered, m_badge->size(), bounds()));
        return;
    }
    delete m_badge;
    m_badge = nullptr;
    m_badgeWindowID.reset();
}

void SelectorView::updateNotice() {
    const QString& reason = m_controller.windowsUnavailableReason();
    if (m_controller.mode() != CaptureMode::window || reason.isEmpty()) return m_notice->hide();
    m_notice->setText(reason);
    m_notice->adjustSize();
    placeChild(m_notice, QPointF((width() - m_notice->width()) / 2.0, (height() - m_notice->height()) / 2.0));
    m_notice->show();
}

void SelectorView::placeToolbar() {
    if (!m_toolbar) return;
    m_toolbar->adjustSize();
    placeChild(m_toolbar, QPointF((width() - m_toolbar->width()) / 2.0, m_visibleFrame.y() + 24));
}

void SelectorView::updateToolbarVisibility() {
    const bool active = m_controller.activeIndex() == m_index;
    m_toolbar->setVisible(active);
    const bool clear = !m_selection || !m_selection->intersects(toViewRect(QRectF(m_toolbar->geometry())));
    m_toolbarTarget = ((m_phase == Phase::idle || m_phase == Phase::pressing) && active && clear) ? 1 : 0;
    const double current = m_toolbarOpacity->opacity();
    if (std::abs(current - m_toolbarTarget) <= 0.01) return;
    m_toolbarFade->stop();
    if (Motion::reduceMotion() || !isVisible()) {
        m_toolbarOpacity->setOpacity(m_toolbarTarget);
        return;
    }
    m_toolbarFade->setStartValue(current);
    m_toolbarFade->setEndValue(m_toolbarTarget);
    m_toolbarFade->start();
}

bool SelectorView::showsSnapshot() const { return m_snapshot && (m_controller.isFrozen() || !m_translucent); }

void SelectorView::modeDidChange() {
    m_phase = Phase::idle;
    m_selection.reset();
    m_nudge = QPointF();
    removeActionBar();
    m_controller.updateHover(highlightsWindows(m_controller.mode()) && m_hasPointer
                                 ? std::optional(globalPoint(effectivePointer()))
                                 : std::nullopt);
    m_toolbar->rebuild();
    updateCursor();
    refresh();
    QTimer::singleShot(0, this, [this] { placeToolbar(); });
}

void SelectorView::optionsDidChange() {
    refresh();
    QTimer::singleShot(0, this, [this] {
        m_toolbar->rebuild();
        placeToolbar();
    });
}

void SelectorView::showActionBar() {
    if (!m_selection) return;
    const QString size = Geo::sizeText(m_selection->size());
    if (m_actionBar) {
        m_actionBar->setSizeText(size);
    } else {
        QPointer<SelectorView> self(this);
        m_actionBar = new RecordAreaBar(
            size,
            [self] {
                if (self) self->startAreaRecording();
            },
            [self] {
                if (self) self->clearSelection();
            },
            this);
        m_actionBar->raise();
        m_actionBar->show();
    }
    positionActionBar();
}

void SelectorView::positionActionBar() {
    if (!m_actionBar || !m_selection) return;
    m_actionBar->adjustSize();
    placeChild(m_actionBar, Geo::actionBarOrigin(*m_selection, m_actionBar->size(), bounds()));
}

void SelectorView::removeActionBar() {
    if (!m_actionBar) return;
    // The bar's own Cancel button may be the caller.
    if (m_actionBar->isAncestorOf(focusWidget())) setFocus(Qt::OtherFocusReason);
    m_actionBar->hide();
    m_actionBar->deleteLater();
    m_actionBar = nullptr;
}

void SelectorView::clearSelection() {
    m_selection.reset();
    m_phase = Phase::idle;
    removeActionBar();
    refresh();
}

void SelectorView::startAreaRecording() {
    if (!m_selection || m_selection->width() < Geo::minimumRecordArea ||
        m_selection->height() < Geo::minimumRecordArea)
        return;
    m_controller.rememberRegion(*m_selection, m_displayID);
    m_controller.finish(SelectorOutcome::recording(
        RecordTarget::area(m_displayID, Geo::topLeftRect(*m_selection, height()))));
}

void SelectorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF widgetBounds(rect());
    if (showsSnapshot())
        painter.drawImage(widgetBounds, *m_snapshot);
    else if (m_translucent)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    else
        painter.fillRect(widgetBounds, Qt::black);

    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(widgetBounds);
    if (m_hole) {
        const QRectF hole = toViewRect(*m_hole);
        if (m_holeRounded)
            dim.addRoundedRect(hole, 12, 12);
        else
            dim.addRect(hole);
    }
    painter.fillPath(dim, selectorBlack(m_dimAlpha));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);

    if (m_border) {
        const QRectF border = toViewRect(*m_border);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(selectorBlack(0.35), m_borderWidth + 2));
        if (m_holeRounded) {
            painter.drawRoundedRect(border, 12, 12);
            painter.setPen(QPen(Qt::white, m_borderWidth));
            painter.drawRoundedRect(border, 12, 12);
        } else {
            painter.drawRect(border);
            painter.setPen(QPen(Qt::white, m_borderWidth));
            painter.drawRect(border);
        }
    }
    if (m_crosshair) {
        const QPointF p = effectivePointer();
        const double x = std::floor(p.x()) + 0.5, y = height() - (std::floor(p.y()) + 0.5);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(selectorBlack(0.5), 3));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
        painter.setPen(QPen(QColor(255, 255, 255, 191), 1));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
        painter.setRenderHint(QPainter::Antialiasing);
    }
    if (m_handles && m_selection) {
        painter.setBrush(Qt::white);
        painter.setPen(QPen(Qt::white, 1.5));
        for (ResizeHandle handle : allResizeHandles) {
            const QPointF at = toWidgetPoint(ResizeHandles::point(handle, *m_selection));
            painter.setPen(QPen(selectorBlack(0.3), 3));
            painter.drawEllipse(at, 4.5, 4.5);
            painter.setPen(QPen(Qt::white, 1.5));
            painter.drawEllipse(at, 4.5, 4.5);
        }
    }
}

void SelectorView::enterEvent(QEnterEvent* event) {
    const QPointF at = event->position();
    m_mouse = QPointF(at.x(), height() - at.y());
    m_hasPointer = true;
    m_controller.activate(m_index);
    refresh();
}

void SelectorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) return m_controller.finish(SelectorOutcome::cancelled());
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    m_mouse = QPointF(at.x(), height() - at.y());
    m_hasPointer = true;
    m_modifiers = event->modifiers();
    m_controller.activate(m_index);
    setFocus(Qt::MouseFocusReason);  // away from a bar button Tab reached
    const QPointF p = effectivePointer();
    switch (m_controller.mode()) {
        case CaptureMode::window:
            if (const auto& hovered = m_controller.hoveredWindow()) m_controller.captureWindow(*hovered);
            return;
        case CaptureMode::screen: return m_controller.captureScreen(m_index);
        case CaptureMode::color: return m_controller.pickColor(pixelAt(p), m_index);
        default: break;
    }
    if (m_phase == Phase::adjusting && m_selection) {
        if (auto handle = ResizeHandles::hit(p, *m_selection, Geo::pressHandleRadius)) {
            m_phase = Phase::resizing;
            m_handle = *handle;
            m_original = *m_selection;
            return;
        }
        if (m_selection->contains(p)) {
            m_phase = Phase::moving;
            m_original = *m_selection;
            m_dragStart = p;
            setCursor(Qt::ClosedHandCursor);
            return;
        }
        removeActionBar();
    }
    m_phase = Phase::pressing;
    m_dragStart = p;
    m_selection.reset();
    refresh();
}

void SelectorView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const QPointF location(at.x(), height() - at.y());
    if (!(event->buttons() & Qt::LeftButton)) {
        m_mouse = location;
        m_nudge = QPointF();
        m_hasPointer = true;
        m_controller.activate(m_index);
        updateHover();
        updateCursor();
        return refresh();
    }
    const QPointF delta = location - m_mouse;
    m_mouse = location;
    m_modifiers = event->modifiers();
    switch (m_phase) {
        case Phase::resizing:
            m_selection = Geo::resized(m_original, m_handle, effectivePointer(), bounds());
            positionActionBar();
            return refresh();
        case Phase::moving:
            m_selection =
                ScreenGeometry::keep(m_original.translated(effectivePointer() - m_dragStart), bounds());
            positionActionBar();
            return refresh();
        case Phase::pressing:
        case Phase::drawing: {
            if (m_spaceHeld && m_selection) {
                const QRectF moved = ScreenGeometry::keep(m_selection->translated(delta), bounds());
                // The band goes on from the moved rectangle once Space is released.
                m_dragStart += moved.topLeft() - m_selection->topLeft();
                m_selection = moved;
                return refresh();
            }
            if (m_phase == Phase::pressing) {
                const QPointF e = effectivePointer() - m_dragStart;
                if (std::max(std::abs(e.x()), std::abs(e.y())) < Geo::dragThreshold) return;
                m_controller.updateHover(std::nullopt);
            }
            m_phase = Phase::drawing;
            updateDrawnSelection();
            return refresh();
        }
        case Phase::idle:
        case Phase::adjusting: return;
    }
}

void SelectorView::updateDrawnSelection() {
    m_selection = Geo::drawnSelection(m_dragStart, effectivePointer(), m_modifiers & Qt::ShiftModifier,
                                      m_modifiers & Qt::AltModifier, bounds());
}

void SelectorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const CaptureMode mode = m_controller.mode();
    switch (m_phase) {
        case Phase::resizing:
        case Phase::moving:
            m_phase = Phase::adjusting;
            if (!m_selection || m_selection->width() < Geo::minimumRecordArea ||
                m_selection->height() < Geo::minimumRecordArea)
                return clearSelection();
            showActionBar();
            updateCursor();
            return refresh();
        case Phase::pressing:
            m_phase = Phase::idle;
            m_selection.reset();
            if (mode == CaptureMode::record) {
                if (const auto& hovered = m_controller.hoveredWindow())
                    return m_controller.finish(SelectorOutcome::recording(
                        RecordTarget::window(hovered->id, hovered->frame, hovered->appName)));
                return m_controller.finish(SelectorOutcome::recording(RecordTarget::screenOf(m_displayID)));
            }
            return refresh();
        case Phase::drawing: {
            const bool bigEnough = m_selection && m_selection->width() >= Geo::minimumBand &&
                                   m_selection->height() >= Geo::minimumBand;
            if (!bigEnough) return clearSelection();
            if (mode == CaptureMode::area || mode == CaptureMode::text) {
                m_phase = Phase::idle;
                return m_controller.captureArea(*m_selection, m_index);
            }
            if (mode == CaptureMode::scrolling) {
                m_phase = Phase::idle;
                return m_controller.startScrolling(*m_selection, m_index);
            }
            if (mode == CaptureMode::record) {
                m_phase = Phase::adjusting;
                showActionBar();
                return refresh();
            }
            return clearSelection();
        }
        case Phase::idle:
        case Phase::adjusting: return;
    }
}

void SelectorView::confirm() {
    switch (m_controller.mode()) {
        case CaptureMode::window:
            if (const auto& hovered = m_controller.hoveredWindow()) m_controller.captureWindow(*hovered);
            return;
        case CaptureMode::screen: return m_controller.captureScreen(m_index);
        case CaptureMode::record:
            if (m_phase == Phase::adjusting) return startAreaRecording();
            // Return records the whole screen, as the hint promises, also over a window: the
            // pointer rests on one almost always, and a click is what records a window.
            return m_controller.finish(SelectorOutcome::recording(RecordTarget::screenOf(m_displayID)));
        case CaptureMode::color: return m_controller.pickColor(pixelAt(effectivePointer()), m_index);
        case CaptureMode::area:
        case CaptureMode::scrolling:
        case CaptureMode::text: return;
    }
}

void SelectorView::repeatLastRegion() {
    const CaptureMode mode = m_controller.mode();
    if (mode == CaptureMode::area || mode == CaptureMode::text || mode == CaptureMode::record) {
        if (auto last = m_controller.lastRegion(m_displayID)) {
            const QRectF r = last->intersected(bounds());
            if (r.width() >= Geo::minimumBand && r.height() >= Geo::minimumBand) {
                if (mode != CaptureMode::record) return m_controller.captureArea(r, m_index);
                m_selection = r;
                m_phase = Phase::adjusting;
                showActionBar();
                return refresh();
            }
        }
    }
    QApplication::beep();
}

void SelectorView::copyColorUnderPointer() {
    if (!m_snapshot) return;
    const auto color = ImageEffects::color(pixelAt(effectivePointer()), *m_snapshot);
    if (!color) return;
    if (!m_controller.recordColor(ColorPicker::Sample::make(color->redF(), color->greenF(), color->blueF())))
        return;
    m_copiedUntil = QDateTime::currentDateTime().addMSecs(copiedMs);
    refresh();
    QTimer::singleShot(copiedMs + 100, this, [this] { refresh(); });
}

void SelectorView::modifiersChanged(Qt::KeyboardModifiers modifiers) {
    if (modifiers == m_modifiers) return;
    m_modifiers = modifiers;
    // Pressing or releasing Shift or Option reshapes the band at once.
    if (m_phase == Phase::drawing && !m_spaceHeld) {
        updateDrawnSelection();
        refresh();
    }
}

void SelectorView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) m_spaceHeld = false;
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt || event->key() == Qt::Key_Control ||
        event->key() == Qt::Key_Meta)
        return modifiersChanged(event->modifiers());
}

QList<QWidget*> SelectorView::tabStops() const {
    QList<QWidget*> stops;
    for (QWidget* bar : {static_cast<QWidget*>(m_actionBar), static_cast<QWidget*>(m_toolbar)}) {
        if (!bar || !bar->isVisible()) continue;
        // A toolbar fading out while an area is drawn is out of sight: no key may reach it.
        if (bar == m_toolbar && m_toolbarTarget < 0.5) continue;
        for (QAbstractButton* button : bar->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(this) && button->isEnabled() && (button->focusPolicy() & Qt::TabFocus))
                stops << button;
    }
    return stops;
}

bool SelectorView::focusNextPrevChild(bool next) {
    // Only a recording area stays drawn: Tab must not throw it away, so it reaches the buttons.
    if (m_phase != Phase::adjusting || !m_selection) return false;
    const QList<QWidget*> stops = tabStops();
    if (stops.isEmpty()) return false;
    const qsizetype at = stops.indexOf(focusWidget());
    const qsizetype to =
        at < 0 ? (next ? 0 : stops.size() - 1) : (at + (next ? 1 : -1) + stops.size()) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void SelectorView::keyPressEvent(QKeyEvent* event) {
    // The keyboard is grabbed by the overlay: a bar button Tab reached answers Space (Return
    // still records the area).
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        button && isAncestorOf(button) && !event->isAutoRepeat() && event->key() == Qt::Key_Space) {
        button->click();
        return;
    }
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt || event->key() == Qt::Key_Control ||
        event->key() == Qt::Key_Meta)
        return modifiersChanged(event->modifiers());
    const auto code = Platform::KeyCodes::fromQtKey(event->key(), event->modifiers() & Qt::KeypadModifier);
    if (!code) return;
    const auto action = SelectorKeys::action(*code, Platform::KeyCodes::modifiersFromQt(event->modifiers()));
    using SelectorKeys::Command;
    switch (action.command) {
        case Command::toggleLoupe: {
            auto& loupe = CaptureSettings::shared().showLoupe;
            loupe.set(!loupe.get());
            return refresh();
        }
        case Command::copyColor: return copyColorUnderPointer();
        case Command::repeatLast: return repeatLastRegion();
        case Command::confirm: return confirm();
        case Command::nextMode: return m_controller.selectNext();
        case Command::holdSpace: m_spaceHeld = true; return;
        case Command::cancel: return m_controller.finish(SelectorOutcome::cancelled());
        case Command::arrow:
            if (m_phase == Phase::adjusting && m_selection) {
                m_selection = Geo::arrowed(*m_selection, action.dx, action.dy, action.step,
                                           event->modifiers() & Qt::AltModifier, bounds());
                showActionBar();
                return refresh();
            }
            // One or ten device pixels.
            m_nudge += QPointF(action.dx, action.dy) * (action.step / m_scale);
            m_hasPointer = true;
            if (m_phase == Phase::drawing) updateDrawnSelection();
            updateHover();
            return refresh();
        case Command::selectMode: {
            const auto& modes = m_controller.modes();
            if (size_t(action.digit) <= modes.size()) m_controller.select(modes[size_t(action.digit) - 1]);
            return;
        }
        case Command::ignored: return;
    }
}

}  // namespace quillmar
