#include "Features/CommandBar/Radial/RadialWheel.h"

#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
}

// ---------------------------------------------------------------- geometry

double RadialGeometry::outerRadius(const QString& sizeRaw) {
    if (sizeRaw == u"compact"_s) return 124;
    if (sizeRaw == u"large"_s) return 176;
    return 148;
}

double RadialGeometry::hubRadius(double R) { return std::max(0.33 * R, 44.0); }
double RadialGeometry::labelRadius(double R) { return (hubRadius(R) + R) / 2; }
double RadialGeometry::margin(double R) { return R + 36; }

double RadialGeometry::labelWidth(double R, int count) {
    const double r = labelRadius(R);
    const double arc = count <= 1 ? kTwoPi * r : kTwoPi * r / count;
    return std::clamp(arc - 10, 44.0, 76.0);
}

QFont RadialGeometry::titleFont(const QString& title, double width) {
    // Our fonts run wider than the labels' width was chosen for: a title such as "Play or pause"
    // reads better a little smaller than cut.
    QFont font = Theme::font(10, QFont::Medium);
    for (double size = 10; size > 8.5 && QFontMetricsF(font).horizontalAdvance(title) > width; size -= 0.5)
        font = Theme::font(size - 0.5, QFont::Medium);
    return font;
}

std::optional<int> RadialGeometry::sliceAt(QPointF d, int count, double deadZone) {
    if (count <= 0 || std::hypot(d.x(), d.y()) < deadZone) return std::nullopt;
    const double step = kTwoPi / count;
    double theta = std::atan2(d.x(), d.y());
    if (theta < 0) theta += kTwoPi;
    return int(std::floor((theta + step / 2) / step)) % count;
}

QPainterPath RadialGeometry::slicePath(QPointF c, int index, int count, double inner, double outer,
                                       double gap) {
    QPainterPath path;
    if (count <= 0) return path;
    if (count == 1) {
        path.addEllipse(c, outer, outer);
        path.addEllipse(c, inner, inner);
        path.setFillRule(Qt::OddEvenFill);
        return path;
    }
    const double step = kTwoPi / count;
    const double mid = index * step - std::numbers::pi / 2;
    const double start = mid - step / 2 + gap / 2, end = mid + step / 2 - gap / 2;
    constexpr int kSteps = 48;
    auto at = [&](double radius, double a) {
        return c + QPointF(radius * std::cos(a), radius * std::sin(a));
    };
    path.moveTo(at(outer, start));
    for (int i = 1; i <= kSteps; ++i) path.lineTo(at(outer, start + (end - start) * i / kSteps));
    for (int i = kSteps; i >= 0; --i) path.lineTo(at(inner, start + (end - start) * i / kSteps));
    path.closeSubpath();
    return path;
}

QPainterPath RadialGeometry::separatorsPath(QPointF c, int count, double inner, double outer) {
    QPainterPath path;
    if (count <= 0) return path;
    const double step = kTwoPi / count;
    for (int i = 0; i < count; ++i) {
        const double a = i * step - std::numbers::pi / 2 - step / 2;
        path.moveTo(c + QPointF(inner * std::cos(a), inner * std::sin(a)));
        path.lineTo(c + QPointF(outer * std::cos(a), outer * std::sin(a)));
    }
    return path;
}

// ---------------------------------------------------------------- model

QString RadialModel::centerTitle() const {
    if (highlighted && *highlighted >= 0 && size_t(*highlighted) < items.size())
        return items[*highlighted].title;
    if (items.empty()) return u"No slices"_s;
    return submenuTitle.value_or(profileName);
}

std::optional<QString> RadialModel::centerSubtitle() const {
    if (items.empty()) return u"Add some in Settings"_s;
    if (highlighted) return std::nullopt;
    return holding ? u"Point and release"_s : u"Click a slice"_s;
}

// ---------------------------------------------------------------- wheel

RadialWheel::RadialWheel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(u"radialWheel"_s);
}

QSize RadialWheel::sizeHint() const {
    const int side = int(std::ceil(2 * m_radius)) + 4;
    return {side, side};
}

void RadialWheel::setItems(std::vector<RadialItem> items) {
    m_items = std::move(items);
    update();
}
void RadialWheel::setHighlighted(std::optional<int> index) {
    m_highlighted = index;
    update();
}
void RadialWheel::setOuterRadius(double radius) {
    m_radius = radius;
    updateGeometry();
    update();
}
void RadialWheel::setCenterTitle(const QString& title, const std::optional<QString>& subtitle) {
    m_title = title;
    m_subtitle = subtitle;
    setAccessibleName(title);
    update();
}
void RadialWheel::setShowsBack(bool on) {
    m_showsBack = on;
    update();
}
void RadialWheel::setAppearance(double scale, double opacity) {
    m_scale = scale;
    m_opacity = opacity;
    update();
}

void RadialWheel::paintEvent(QPaintEvent*) {
    using namespace RadialGeometry;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF c = QRectF(rect()).center();
    // The window is cut to a disc a pixel wider than the wheel at rest, and the wheel grows into
    // it as it appears: without a compositor, whatever of the cut is left clear shows black, so
    // the whole cut is first filled, unscaled and opaque, in the wheel's own tone.
    {
        const double cut = m_radius + 2;
        QPainterPath under;
        under.addEllipse(c, cut, cut);
        WindowShape::underlay(p, under, WindowGlass::tone(Theme::isDark()));
    }
    p.setOpacity(m_opacity);
    p.translate(c);
    p.scale(m_scale, m_scale);
    p.translate(-c);

    const double R = m_radius, h = hubRadius(R), r = labelRadius(R);
    const int n = int(m_items.size());
    const bool dark = Theme::isDark();

    // 1. The disc.
    const QRectF disc(c.x() - R, c.y() - R, 2 * R, 2 * R);
    WindowGlass::paint(p, disc, R, false, WindowGlass::Material::regular, dark);
    // 2. The spokes.
    if (n >= 2) {
        p.setPen(QPen(Theme::primary(0.08), 0.75));
        p.setBrush(Qt::NoBrush);
        p.drawPath(separatorsPath(c, n, h, R - 6));
    }
    // 3. The highlighted sector.
    const bool hasHighlight = m_highlighted && *m_highlighted >= 0 && *m_highlighted < n;
    if (hasHighlight) {
        const QPainterPath sector = slicePath(c, *m_highlighted, n, h + 4, R - 6, n > 1 ? 0.04 : 0);
        QColor glow = Theme::accent();
        for (int i = 3; i >= 1; --i) {
            glow.setAlphaF(0.25 / 3);
            p.setPen(QPen(glow, i * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(sector);
        }
        QColor fill = Theme::accent();
        fill.setAlphaF(0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(sector);
    }
    // 4. The hub disc.
    const double hubDisc = h - 4;
    p.setBrush(Theme::primary(0.05));
    p.setPen(QPen(Theme::primary(0.08), 0.75));
    p.drawEllipse(c, hubDisc - 0.375, hubDisc - 0.375);
    // 5. The hub's texts.
    const double textWidth = 2 * h - 22;
    const QFont titleFont = Theme::font(12.5, QFont::DemiBold);
    const QFont smallFont = Theme::font(10);
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    auto blockHeight = [&](const QString& text, const QFont& f) {
        const QFontMetricsF fm(f);
        const QRectF b = fm.boundingRect(QRectF(0, 0, textWidth, 1000), flags, text);
        return std::min(b.height(), 2 * fm.lineSpacing());
    };
    const double backH = m_showsBack ? 12 : 0;
    const double titleH = blockHeight(m_title, titleFont);
    const double subH = m_subtitle ? blockHeight(*m_subtitle, smallFont) : 0;
    const double total = backH + titleH + subH + (m_showsBack ? 2 : 0) + (m_subtitle ? 2 : 0);
    double y = c.y() - total / 2;
    if (m_showsBack) {
        Symbols::paint(p, QRectF(c.x() - 6, y, 12, 12), u"chevron.backward"_s, Theme::secondaryLabel(), 10);
        y += backH + 2;
    }
    p.setFont(titleFont);
    p.setPen(Theme::label());
    p.drawText(QRectF(c.x() - textWidth / 2, y, textWidth, titleH), flags, m_title);
    y += titleH + 2;
    if (m_subtitle) {
        p.setFont(smallFont);
        p.setPen(Theme::secondaryLabel());
        p.drawText(QRectF(c.x() - textWidth / 2, y, textWidth, subH), flags, *m_subtitle);
    }
    // 6. The labels.
    const double width = labelWidth(R, n);
    for (int i = 0; i < n; ++i) {
        const double theta = n > 0 ? i * kTwoPi / n : 0;
        const QPointF at = c + QPointF(r * std::sin(theta), -r * std::cos(theta));
        paintLabel(p, m_items[size_t(i)], at, width, hasHighlight && i == *m_highlighted);
    }
}

void RadialWheel::paintLabel(QPainter& p, const RadialItem& item, QPointF at, double width,
                             bool highlighted) {
    p.save();
    const double scale = highlighted && !m_reduceMotion ? 1.06 : 1.0;
    const QFont titleFont = RadialGeometry::titleFont(item.title, width);
    const double titleH = QFontMetricsF(Theme::font(10, QFont::Medium)).height();
    const double total = 32 + 4 + titleH;
    p.translate(at);
    p.scale(scale, scale);
    const QRectF icon(-16, -total / 2, 32, 32);
    if (!item.image.isNull()) {
        p.drawPixmap(icon.toRect(), item.image.pixmap(QSize(32, 32), p.device()->devicePixelRatioF()));
    } else {
        QColor color = highlighted ? Theme::onAccent() : item.isOn ? Theme::accent() : Theme::primary(0.85);
        Symbols::paint(p, icon, item.symbol, color, 19);
    }
    if (!item.children.empty()) {
        const QRectF badge(icon.right() - 6.5 + 6, icon.top() - 6.5 - 4, 13, 13);
        p.setPen(Qt::NoPen);
        p.setBrush(highlighted ? Theme::onAccent() : Theme::accent());
        p.drawEllipse(badge);
        Symbols::paint(p, badge, u"chevron.right"_s, highlighted ? Theme::accent() : Theme::onAccent(), 7);
    }
    p.setFont(titleFont);
    p.setPen(highlighted ? Theme::onAccent() : Theme::primary(0.75));
    const QRectF titleRect(-width / 2, icon.bottom() + 4, width, titleH);
    p.drawText(titleRect, Qt::AlignCenter,
               QFontMetricsF(titleFont).elidedText(item.title, Qt::ElideRight, width));
    p.restore();
}

// ---------------------------------------------------------------- menu view

RadialMenuView::RadialMenuView(RadialModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_wheel(new RadialWheel(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(u"radialMenu"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_wheel);
    auto* spring = new SpringValue(0, Spring{0.22}, this);
    auto apply = [this, spring] {
        const double v = spring->value();
        m_wheel->setAppearance(m_model.reduceMotion ? 1.0 : 0.96 + 0.04 * v, v);
    };
    connect(spring, &SpringValue::valueChanged, this, apply);
    connect(&m_model, &RadialModel::changed, this, [this, spring, apply] {
        if (m_model.appeared != m_shownAppeared) {
            m_shownAppeared = m_model.appeared;
            if (m_model.appeared)
                spring->moveTo(1, !m_model.reduceMotion && isVisible());
            else
                spring->jumpTo(0);
            apply();
        }
        sync();
    });
    m_wheel->setAppearance(0.96, 0);
    sync();
}

void RadialMenuView::sync() {
    m_wheel->setReduceMotion(m_model.reduceMotion);
    m_wheel->setOuterRadius(m_model.outerRadius);
    m_wheel->setItems(m_model.items);
    m_wheel->setHighlighted(m_model.highlighted);
    m_wheel->setCenterTitle(m_model.centerTitle(), m_model.centerSubtitle());
    m_wheel->setShowsBack(m_model.submenuTitle.has_value());
}

}  // namespace quillmar
