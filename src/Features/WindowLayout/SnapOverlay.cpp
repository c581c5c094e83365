#include "Features/WindowLayout/SnapOverlay.h"

#include "Design/Motion.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Features/WindowLayout/LayoutGlyph.h"
#include "Features/WindowLayout/WindowManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <cmath>

namespace quillmar {
namespace {

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

}  // namespace

SnapOverlayView::SnapOverlayView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("snapOverlayView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SnapOverlayView::setLayout(WindowManager::Layout layout) {
    if (layout == m_layout) return;
    m_layout = layout;
    update();
}

QString SnapOverlayView::labelText() const { return WindowManager::title(m_layout); }

void SnapOverlayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Theme::accent();
    const QRectF outline = QRectF(rect()).adjusted(8, 8, -8, -8);
    const QPainterPath shape = Theme::continuousRect(outline, 18);
    // Glass tinted with the accent, then the accent wash and an inner border.
    p.save();
    p.setClipPath(shape);
    WindowGlass::paint(p, outline, 18, false, WindowGlass::Material::regular, Theme::isDark());
    p.fillPath(shape, withAlpha(accent, 0.16));
    p.restore();
    p.fillPath(shape, withAlpha(accent, 0.08));
    p.setPen(QPen(withAlpha(accent, 0.60), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::continuousRect(outline.adjusted(0.75, 0.75, -0.75, -0.75), 18 - 0.75));

    // The label: a glyph of the layout and its title in a glass capsule, centred.
    const QFont font = Theme::font(13, QFont::DemiBold);
    const QString text = labelText();
    const QFontMetricsF fm(font);
    const QSizeF glyph(26, 17);
    const double contentW = glyph.width() + 8 + fm.horizontalAdvance(text);
    const double contentH = std::max(glyph.height(), fm.height());
    const QSizeF capsuleSize(contentW + 28, contentH + 16);
    if (capsuleSize.width() > outline.width() || capsuleSize.height() > outline.height()) return;
    const QRectF capsule(outline.center() - QPointF(capsuleSize.width() / 2, capsuleSize.height() / 2),
                         capsuleSize);
    const double radius = capsule.height() / 2;
    p.save();
    p.setClipPath(Theme::continuousRect(capsule, radius));
    WindowGlass::paint(p, capsule, radius, false, WindowGlass::Material::regular, Theme::isDark());
    p.restore();
    const QPointF glyphAt(capsule.left() + 14, capsule.center().y() - glyph.height() / 2);
    LayoutGlyph::paint(p, glyphAt, m_layout, glyph, true);
    p.setFont(font);
    p.setPen(Theme::label());
    const QRectF textRect(glyphAt.x() + glyph.width() + 8, capsule.top(), fm.horizontalAdvance(text) + 2,
                          capsule.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
}

SnapOverlay& SnapOverlay::shared() {
    static SnapOverlay overlay;
    return overlay;
}

void SnapOverlay::ensurePanel() {
    if (m_panel) return;
    m_panel = new OverlayPanel(OverlayPanel::Level::floating, false);
    m_panel->setObjectName(QStringLiteral("snapOverlay"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SnapOverlayView(m_panel);
    layout->addWidget(m_view);
    // The outline moves and grows every frame: its shape is known, not read from the paint.
    WindowShape::setOutline(m_panel, WindowShape::roundedRect(m_panel, 18, QMarginsF(8, 8, 8, 8)));
}

void SnapOverlay::animateTo(QRect target, QEasingCurve::Type curve) {
    if (m_move) m_move->stop();
    auto* animation = new QPropertyAnimation(m_panel, "geometry", m_panel);
    animation->setStartValue(m_panel->geometry());
    animation->setEndValue(target);
    animation->setDuration(kMoveMs);
    animation->setEasingCurve(curve);
    m_move = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SnapOverlay::show(QRectF frame, WindowManager::Layout layout) {
    ensurePanel();
    m_view->setLayout(layout);
    const QRectF target = WindowManager::roundedOut(frame);
    // The panel is placed in Qt's global coordinates (top-left origin).
    const QRect onScreen = WindowManager::toAppKit(target).toRect();
    if (m_shownFrame && m_panel->isVisible()) {
        if (target == *m_shownFrame) return;
        if (Motion::reduceMotion()) {
            if (m_move) m_move->stop();
            m_panel->setGeometry(onScreen);
        } else {
            animateTo(onScreen, QEasingCurve::InOutCubic);
        }
    } else if (Motion::reduceMotion()) {
        if (m_move) m_move->stop();
        m_panel->setGeometry(onScreen);
        m_panel->fadeIn();
    } else {
        // The outline grows into place from 3 % inside the target.
        const int dx = int(std::lround(onScreen.width() * 0.03)),
                  dy = int(std::lround(onScreen.height() * 0.03));
        if (m_move) m_move->stop();
        m_panel->setGeometry(onScreen.adjusted(dx, dy, -dx, -dy));
        m_panel->fadeIn();
        animateTo(onScreen, QEasingCurve::OutCubic);
    }
    m_shownFrame = target;
}

void SnapOverlay::hide() {
    if (!m_shownFrame) return;
    m_shownFrame.reset();
    if (m_panel) m_panel->fadeOut();
}

}  // namespace quillmar
