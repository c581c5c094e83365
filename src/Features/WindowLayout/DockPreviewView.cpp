#include "Features/WindowLayout/DockPreviewView.h"

#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/WindowLayout/DockPreview.h"
#include "Features/WindowLayout/FlowLayout.h"
#include "Features/WindowLayout/ThumbnailStore.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
constexpr double kDockCardPadding = 6;
constexpr double kDockCardSpacing = 6;
constexpr double kCardTitleHeight = 16;
constexpr double kPreviewHeaderHeight = 20;
constexpr double kControlSpacing = 4;
constexpr double kControlInset = 5;

QColor tinted(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

/// `from` on the way to `to` by `t` (0 to 1), alpha included.
QColor blended(const QColor& from, const QColor& to, double t) {
    const auto mix = [t](float a, float b) { return a + (b - a) * float(std::clamp(t, 0.0, 1.0)); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}
}  // namespace

DockPreviewView::DockPreviewView(DockPreviewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(u"dockPreview"_s);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_count = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary, this);
    m_count->setObjectName(u"dockPreviewCount"_s);
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_count->setNumericTransition(true);
    m_count->setTransitionSpring(Motion::quick());
    m_count->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto changed = [this] {
        relayout();
        update();
    };
    for (auto signal : {&DockPreviewModel::appNameChanged, &DockPreviewModel::windowsChanged,
                        &DockPreviewModel::showsPreviewsChanged, &DockPreviewModel::cardSizeChanged,
                        &DockPreviewModel::maxWidthChanged, &DockPreviewModel::iconChanged})
        connect(&m_model, signal, this, changed);
    connect(&ThumbnailStore::shared(), &ThumbnailStore::imagesChanged, this, qOverload<>(&QWidget::update));
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, qOverload<>(&QWidget::update));
    relayout();
}

std::vector<DockPreviewView::Control> DockPreviewView::controls(const DockPreviewWindow& window) {
    return {{u"rectangle.lefthalf.filled"_s, u"Snap left"_s},
            {u"rectangle.righthalf.filled"_s, u"Snap right"_s},
            window.isMinimized ? Control{u"arrow.up.left.and.arrow.down.right"_s, u"Restore"_s}
                               : Control{u"minus"_s, u"Minimize"_s},
            {u"xmark"_s, u"Close"_s}};
}

QString DockPreviewView::countText(size_t windows) {
    if (windows == 1) return tr("1 window");
    return tr("%1 windows").arg(windows);
}

QString DockPreviewView::cardBadge(const DockPreviewWindow& window) {
    if (window.isMinimized) return u"minus.circle"_s;
    if (window.isOnOtherSpace) return u"macwindow.on.rectangle"_s;
    return {};
}

QString DockPreviewView::rowSymbol(const DockPreviewWindow& window) {
    if (window.isMinimized) return u"minus.square"_s;
    if (window.isOnOtherSpace) return u"macwindow.on.rectangle"_s;
    return u"macwindow"_s;
}

double DockPreviewView::iconCardAspect(double aspect) { return std::clamp(aspect, 0.5, 3.0); }

QRectF DockPreviewView::glassRect() const {
    return QRectF(QPointF(0, 0), QSizeF(m_size))
        .adjusted(kOuterPadding, kOuterPadding, -kOuterPadding, -kOuterPadding);
}

void DockPreviewView::relayout() {
    m_entries.clear();
    const auto& windows = m_model.windows();
    const QSizeF card = m_model.cardSize();
    const double inner = kOuterPadding + kPadding;
    // The header's natural width: icon, name, at least 16 of space, the count.
    const QFontMetricsF nameMetrics(Theme::font(13, QFont::DemiBold));
    const QFontMetricsF countMetrics(m_count->font());
    const double headerWidth = 4 + (m_model.icon().isNull() ? 0 : 18 + 8) +
                               nameMetrics.horizontalAdvance(m_model.appName()) + 16 +
                               countMetrics.horizontalAdvance(countText(windows.size())) + 4;
    const double top = inner + kPreviewHeaderHeight + 10;
    double contentWidth = headerWidth, contentHeight = 0;
    if (m_model.showsPreviews()) {
        const QSizeF cell(card.width() + 2 * kDockCardPadding,
                          card.height() + kDockCardSpacing + kCardTitleHeight + 2 * kDockCardPadding);
        const std::vector<QSizeF> sizes(windows.size(), cell);
        const FlowLayout flow{m_model.maxWidth(), 6, 6, false};
        const QSizeF fits = flow.sizeThatFits(sizes);
        const std::vector<QRectF> places = flow.place(QRectF(inner, top, fits.width(), fits.height()), sizes);
        for (size_t i = 0; i < windows.size(); ++i) {
            Entry e{i, windows[i].id, places[i], {}};
            e.thumb = QRectF(places[i].left() + kDockCardPadding, places[i].top() + kDockCardPadding,
                             card.width(), card.height());
            m_entries.push_back(e);
        }
        contentWidth = std::max(contentWidth, fits.width());
        contentHeight = fits.height();
    } else {
        for (size_t i = 0; i < windows.size(); ++i)
            m_entries.push_back({i,
                                 windows[i].id,
                                 QRectF(inner, top + double(i) * (kRowHeight + 1), kRowWidth, kRowHeight),
                                 {}});
        contentWidth = std::max(contentWidth, kRowWidth);
        contentHeight = windows.empty() ? 0 : double(windows.size()) * (kRowHeight + 1) - 1;
    }
    m_header = QRectF(inner, inner, contentWidth, kPreviewHeaderHeight);
    const QString count = countText(windows.size());
    const double countWidth = std::ceil(countMetrics.horizontalAdvance(count)) + 2;
    m_count->setText(count);
    m_count->setGeometry(
        QRectF(m_header.right() - 4 - countWidth, m_header.top(), countWidth, m_header.height())
            .toAlignedRect());
    // A window that left the list takes its hover state with it.
    for (auto it = m_hoverLevels.begin(); it != m_hoverLevels.end();) {
        const bool listed = std::any_of(windows.begin(), windows.end(),
                                        [&](const DockPreviewWindow& w) { return w.id == it->first; });
        if (listed) {
            ++it;
        } else {
            delete it->second;
            it = m_hoverLevels.erase(it);
        }
    }
    m_size = QSize(int(std::ceil(contentWidth + 2 * inner)), int(std::ceil(top + contentHeight + inner)));
    updateGeometry();
}

QSize DockPreviewView::sizeHint() const { return m_size; }

std::optional<QRectF> DockPreviewView::entryRect(uint32_t id) const {
    for (const Entry& e : m_entries)
        if (e.id == id) return e.rect;
    return std::nullopt;
}

std::vector<QRectF> DockPreviewView::controlRects(const Entry& entry) const {
    std::vector<QRectF> out;
    const double width = 4 * kControlSize + 3 * kControlSpacing;
    double x = 0, y = 0;
    if (m_model.showsPreviews()) {
        x = entry.thumb.right() - kControlInset - width;
        y = entry.thumb.top() + kControlInset;
    } else {
        x = entry.rect.right() - 8 - width;
        y = entry.rect.center().y() - kControlSize / 2;
    }
    for (int i = 0; i < 4; ++i)
        out.emplace_back(x + i * (kControlSize + kControlSpacing), y, kControlSize, kControlSize);
    return out;
}

std::optional<QRectF> DockPreviewView::controlRect(uint32_t id, int index) const {
    for (const Entry& e : m_entries)
        if (e.id == id && index >= 0 && index < 4) return controlRects(e)[size_t(index)];
    return std::nullopt;
}

void DockPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark();
    WindowGlass::paint(p, glassRect(), kCornerRadius, false, WindowGlass::Material::regular, dark);

    // Header.
    double x = m_header.left() + 4;
    if (!m_model.icon().isNull()) {
        m_model.icon().paint(&p, QRectF(x, m_header.center().y() - 9, 18, 18).toRect());
        x += 18 + 8;
    }
    // The count is its own label, so its digits can roll.
    const double countWidth = m_count->width();
    p.setFont(Theme::font(13, QFont::DemiBold));
    p.setPen(Theme::label());
    const double nameWidth = std::max(0.0, m_header.right() - 4 - countWidth - 16 - x);
    p.drawText(QRectF(x, m_header.top(), nameWidth, m_header.height()), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(m_model.appName(), Qt::ElideRight, int(nameWidth)));

    for (const Entry& e : m_entries) paintEntry(p, e);
}

void DockPreviewView::paintEntry(QPainter& p, const Entry& e) {
    if (e.index >= m_model.windows().size()) return;
    const DockPreviewWindow& w = m_model.windows()[e.index];
    const bool hovering = m_hovered == w.id;
    const double level = hoverLevel(w.id);
    p.save();
    if (!m_model.showsPreviews()) {
        const QPainterPath shape = Theme::continuousRect(e.rect, 10);
        if (level > 0) p.fillPath(shape, tinted(Theme::accent(), 0.14 * level));
        Symbols::paint(p, QRectF(e.rect.left() + 8, e.rect.top(), 18, e.rect.height()), rowSymbol(w),
                       Theme::secondaryLabel(), 12);
        p.setFont(Theme::rowTitle());
        p.setPen(Theme::label());
        const double right = hovering ? controlRects(e).front().left() - 8 : e.rect.right() - 8;
        const QRectF title(e.rect.left() + 8 + 18 + 8, e.rect.top(),
                           std::max(0.0, right - e.rect.left() - 34), e.rect.height());
        p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(w.title, Qt::ElideMiddle, int(title.width())));
        if (level > 0) paintControls(p, e, level);
        p.restore();
        return;
    }
    const QPainterPath shape = Theme::continuousRect(e.rect, 13);
    if (level > 0) {
        p.fillPath(shape, tinted(Theme::accent(), 0.14 * level));
        p.setPen(QPen(tinted(Theme::accent(), 0.75 * level), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Theme::continuousRect(e.rect.adjusted(0.75, 0.75, -0.75, -0.75), 12.25));
    }
    p.setOpacity(w.isMinimized ? 0.55 : 1.0);
    const auto& images = ThumbnailStore::shared().images();
    if (auto it = images.find(w.id); it != images.end() && !it->second.isNull()) {
        const QSizeF fitted = it->second.deviceIndependentSize().scaled(e.thumb.size(), Qt::KeepAspectRatio);
        const QRectF r(e.thumb.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        p.setPen(Qt::NoPen);
        p.fillPath(Theme::continuousRect(r.translated(0, 2).adjusted(-1, -1, 1, 1), 9), QColor(0, 0, 0, 41));
        p.save();
        p.setClipPath(Theme::continuousRect(r, 8));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(r, it->second);
        p.restore();
    } else {
        const QSizeF fitted = QSizeF(iconCardAspect(w.aspect), 1).scaled(e.thumb.size(), Qt::KeepAspectRatio);
        const QRectF r(e.thumb.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        p.fillPath(Theme::continuousRect(r, 8), Theme::primary(0.07));
        if (!m_model.icon().isNull())
            m_model.icon().paint(&p, QRectF(r.center() - QPointF(22, 22), QSizeF(44, 44)).toRect());
    }
    p.setOpacity(1.0);
    // Title line: badge, then the title, middle-truncated.
    const QRectF line(e.thumb.left(), e.thumb.bottom() + kDockCardSpacing, e.thumb.width(), kCardTitleHeight);
    p.setFont(Theme::font(11.5, QFont::Medium));
    const QString badge = cardBadge(w);
    const double badgeWidth = badge.isEmpty() ? 0 : 14 + 4;
    const QFontMetricsF metrics(p.font());
    const QString title =
        metrics.elidedText(w.title, Qt::ElideMiddle, std::max(0.0, line.width() - badgeWidth));
    const double textWidth = metrics.horizontalAdvance(title);
    double tx = line.center().x() - (badgeWidth + textWidth) / 2;
    if (!badge.isEmpty()) {
        Symbols::paint(p, QRectF(tx, line.top(), 14, line.height()), badge, Theme::tertiaryLabel(), 11);
        tx += badgeWidth;
    }
    p.setPen(blended(Theme::secondaryLabel(), Theme::label(), level));
    p.drawText(QRectF(tx, line.top(), textWidth + 1, line.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    if (level > 0) paintControls(p, e, level);
    p.restore();
}

void DockPreviewView::paintControls(QPainter& p, const Entry& e, double level) {
    const DockPreviewWindow& w = m_model.windows()[e.index];
    const auto list = controls(w);
    const auto rects = controlRects(e);
    const bool dark = Theme::isDark();
    p.save();
    p.setOpacity(p.opacity() * level);
    for (size_t i = 0; i < list.size(); ++i) {
        const QRectF r = rects[i];
        p.setPen(QPen(Theme::primary(0.12), 0.5));
        QColor fill = dark ? QColor(58, 58, 62) : QColor(250, 250, 252);
        if (int(i) == m_hoveredControl) fill = dark ? QColor(78, 78, 84) : QColor(232, 232, 236);
        p.setBrush(fill);
        p.drawEllipse(r);
        Symbols::paint(p, r, list[i].symbol, Theme::label(), 10);
    }
    p.restore();
}

const DockPreviewView::Entry* DockPreviewView::entryAt(QPointF point) const {
    for (const Entry& e : m_entries) {
        const QPainterPath shape = Theme::continuousRect(e.rect, m_model.showsPreviews() ? 13 : 10);
        if (m_model.showsPreviews() ? shape.contains(point) : e.rect.contains(point)) return &e;
    }
    return nullptr;
}

double DockPreviewView::hoverLevel(uint32_t id) const {
    const auto it = m_hoverLevels.find(id);
    return it == m_hoverLevels.end() ? 0.0 : std::clamp(it->second->value(), 0.0, 1.0);
}

void DockPreviewView::setHover(std::optional<uint32_t> id, int control) {
    if (id == m_hovered && control == m_hoveredControl) return;
    if (id != m_hovered) {
        const auto level = [this](uint32_t entry) {
            SpringValue*& value = m_hoverLevels[entry];
            if (!value) {
                value = new SpringValue(0, Motion::quick(), this);
                connect(value, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
            }
            return value;
        };
        // The highlight and controls fade in and out; the one left fades while the next comes.
        if (m_hovered) level(*m_hovered)->moveTo(0, isVisible());
        if (id) level(*id)->moveTo(1, isVisible());
    }
    m_hovered = id;
    m_hoveredControl = control;
    update();
}

void DockPreviewView::pointerRestsAt(std::optional<QPointF> at) {
    const Entry* e = at && rect().contains(at->toPoint()) ? entryAt(*at) : nullptr;
    int control = -1;
    if (e) {
        const auto rects = controlRects(*e);
        for (int i = 0; i < int(rects.size()); ++i) {
            QPainterPath circle;
            circle.addEllipse(rects[size_t(i)]);
            if (circle.contains(*at)) control = i;
        }
    }
    setHover(e ? std::optional(e->id) : std::nullopt, control);
}

void DockPreviewView::mouseMoveEvent(QMouseEvent* event) { pointerRestsAt(event->position()); }

void DockPreviewView::leaveEvent(QEvent*) { setHover(std::nullopt, -1); }

void DockPreviewView::act(uint32_t id, int control) {
    switch (control) {
        case 0:
            if (onSnap) onSnap(id, WindowManager::Layout::leftHalf);
            return;
        case 1:
            if (onSnap) onSnap(id, WindowManager::Layout::rightHalf);
            return;
        case 2:
            if (onToggleMinimized) onToggleMinimized(id);
            return;
        case 3:
            if (onClose) onClose(id);
            return;
        default:
            if (onFocus) onFocus(id);
            return;
    }
}

void DockPreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const Entry* e = entryAt(event->position());
    if (!e) return;
    int control = -1;
    // Controls show only while their entry is pointed at, as a person sees them.
    if (m_hovered == e->id) {
        const auto rects = controlRects(*e);
        for (int i = 0; i < int(rects.size()); ++i) {
            QPainterPath circle;
            circle.addEllipse(rects[size_t(i)]);
            if (circle.contains(event->position())) control = i;
        }
    }
    act(e->id, control);
}

bool DockPreviewView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Entry* e = entryAt(help->pos());
        QString tip;
        if (e && e->index < m_model.windows().size()) {
            const DockPreviewWindow& w = m_model.windows()[e->index];
            const auto rects = controlRects(*e);
            for (int i = 0; i < 4; ++i) {
                QPainterPath circle;
                circle.addEllipse(rects[size_t(i)]);
                if (m_hovered == e->id && circle.contains(help->pos())) tip = controls(w)[size_t(i)].label;
            }
            // Cards show their title as a tooltip; rows do not.
            if (tip.isEmpty() && m_model.showsPreviews()) tip = w.title;
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

}  // namespace quillmar
