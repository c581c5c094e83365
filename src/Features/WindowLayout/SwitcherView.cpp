#include "Features/WindowLayout/SwitcherView.h"

#include "Base/Shortcut.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/WindowLayout/FlowLayout.h"
#include "Features/WindowLayout/SwitcherModel.h"
#include "Features/WindowLayout/ThumbnailStore.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

constexpr double kPadding = 16;
constexpr double kTraySpacing = 12;
constexpr double kHintHeight = 40;
constexpr double kHeaderHeight = 46;
constexpr double kCardPad = 7;
constexpr double kTitleHeight = 16;

QPainterPath rounded(QRectF r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

struct Hint {
    QString key;
    QString label;
};

std::vector<Hint> hintsFor(const SwitcherModel& m) {
    if (!m.query().isEmpty())
        return {{KeyNames::word(u"↩"_s), u"Switch"_s},
                {KeyNames::word(u"⌫"_s), u"Delete"_s},
                {KeyNames::word(u"⎋"_s), u"Clear"_s}};
    std::vector<Hint> h{{KeyNames::word(u"⇥"_s), u"Next"_s},
                        {KeyNames::combination({u"⇧"_s, u"⇥"_s}), u"Back"_s},
                        {u"↑↓"_s, u"Apps"_s}};
    if (m.actionKeys()) {
        h.push_back({u"W"_s, u"Close"_s});
        h.push_back({u"Q"_s, u"Quit"_s});
    }
    h.push_back({QString(), u"Type to search"_s});
    return h;
}

}  // namespace

SwitcherView::SwitcherView(SwitcherModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(u"switcherView"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    connect(&m_model, &SwitcherModel::changed, this, [this] {
        relayout();
        update();
    });
    connect(&ThumbnailStore::shared(), &ThumbnailStore::imagesChanged, this, [this] { update(); });
}

QStringList SwitcherView::hints() const {
    QStringList out;
    for (const Hint& h : hintsFor(m_model)) out << (h.key.isEmpty() ? h.label : h.key + u" "_s + h.label);
    return out;
}

QString SwitcherView::trailingHint() const {
    if (!m_model.query().isEmpty()) return {};
    return m_model.pinned() ? KeyNames::word(u"↩"_s) + u" to switch"_s
                            : u"Release "_s + m_model.triggerSymbol() + u" to switch"_s;
}

std::optional<QRectF> SwitcherView::cardRect(const QString& id) const {
    for (const Card& c : m_cards)
        if (c.item.id() == id) return c.rect.translated(0, -m_scroll);
    return std::nullopt;
}

void SwitcherView::resizeEvent(QResizeEvent*) { relayout(); }

void SwitcherView::relayout() {
    const QRectF before = m_panel;
    m_trays.clear();
    m_cards.clear();
    const QSizeF cardSize = m_model.cardSize();
    const QSizeF cardOuter(cardSize.width() + 2 * kCardPad,
                           cardSize.height() + 6 + kTitleHeight + 2 * kCardPad);
    const double maxWidth = m_model.maxWidth();
    const auto& groups = m_model.groups();
    const FlowLayout inner{maxWidth - 32, 2, 2, false};
    std::vector<QSizeF> traySizes;
    std::vector<std::vector<QRectF>> cardRects;
    for (const SwitcherGroup& g : groups) {
        const bool single = g.items.size() == 1 && !g.items.front().windowID;
        std::vector<QSizeF> sizes(g.items.size(), cardOuter);
        const QSizeF content = inner.sizeThatFits(sizes);
        const double top = single ? 0 : 20;
        traySizes.emplace_back(content.width() + 10, content.height() + top + 10);
        auto rects = inner.place(QRectF(5, 5 + top, content.width(), content.height()), sizes);
        cardRects.push_back(std::move(rects));
    }
    const FlowLayout outer{maxWidth, kTraySpacing, kTraySpacing, true};
    const QSizeF content = outer.sizeThatFits(traySizes);
    const double headerH = m_model.query().isEmpty() ? 0 : kHeaderHeight;
    const bool empty = groups.empty();
    const QSizeF contentPadded =
        empty ? QSizeF(340, 120) : QSizeF(content.width() + 2 * kPadding, content.height() + 2 * kPadding);
    const double cap = m_model.maxHeight() - (m_model.query().isEmpty() ? 48 : 96);
    const double areaH = std::max(1.0, std::min(contentPadded.height(), cap));
    const double panelW = std::max({contentPadded.width(), 560.0, 1.0});
    const double panelH = headerH + areaH + 1 + kHintHeight;
    // On whole pixels: without a compositor the window is cut to the panel, and a panel edge
    // half across a pixel showed that row half clear, a grey line along the edge.
    m_panel = QRectF(std::round((width() - panelW) / 2), std::round((height() - panelH) / 2),
                     std::round(panelW), std::round(panelH));
    m_groupsArea = QRectF(m_panel.left(), m_panel.top() + headerH, panelW, areaH);
    const QRectF flowBounds(m_groupsArea.left() + kPadding, m_groupsArea.top() + kPadding,
                            panelW - 2 * kPadding, content.height());
    const auto trayRects = outer.place(flowBounds, traySizes);
    for (size_t t = 0; t < groups.size(); ++t) {
        const SwitcherGroup& g = groups[t];
        m_trays.push_back({g, trayRects[t], g.items.size() == 1 && !g.items.front().windowID});
        for (size_t i = 0; i < g.items.size(); ++i)
            m_cards.push_back({g.items[i], cardRects[t][i].translated(trayRects[t].topLeft())});
    }
    // Keep the selected card in view when the content is taller than the area.
    m_scroll = std::clamp(m_scroll, 0.0, std::max(0.0, contentPadded.height() - areaH));
    if (m_model.selectionID())
        if (auto it = std::find_if(m_cards.begin(), m_cards.end(),
                                   [&](const Card& c) { return c.item.id() == *m_model.selectionID(); });
            it != m_cards.end() && contentPadded.height() > m_model.maxHeight() - 96) {
            if (it->rect.top() - m_scroll < m_groupsArea.top())
                m_scroll = it->rect.top() - m_groupsArea.top();
            if (it->rect.bottom() - m_scroll > m_groupsArea.bottom())
                m_scroll = it->rect.bottom() - m_groupsArea.bottom();
        }
    if (m_panel != before) Q_EMIT panelRectChanged(m_panel);
}

void SwitcherView::paintEvent(QPaintEvent*) {
    if (!m_model.isPresented()) return;
    relayout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark();
    WindowGlass::paint(p, m_panel, kCornerRadius, false, WindowGlass::Material::regular, dark);

    // Search header.
    if (!m_model.query().isEmpty()) {
        const QRectF header(m_panel.left() + 20, m_panel.top(), m_panel.width() - 40, kHeaderHeight);
        Symbols::paint(p, QRectF(header.left(), header.top(), 18, header.height()), u"magnifyingglass"_s,
                       Theme::secondaryLabel(), 15);
        p.setFont(Theme::font(16, QFont::Medium));
        p.setPen(Theme::label());
        p.drawText(header.adjusted(26, 0, -40, 0), Qt::AlignVCenter | Qt::AlignLeft, m_model.query());
        p.setFont(Theme::caption());
        p.setPen(Theme::tertiaryLabel());
        p.drawText(header, Qt::AlignVCenter | Qt::AlignRight,
                   QString::number(SwitcherLogic::flatten(m_model.groups()).size()));
        p.fillRect(QRectF(m_panel.left(), header.bottom(), m_panel.width(), 1), Theme::separator());
    }

    if (m_model.groups().empty()) {
        const bool searching = !m_model.query().isEmpty();
        const QRectF area = m_groupsArea;
        Symbols::paint(p, QRectF(area.left(), area.top() + 14, area.width(), 36),
                       searching ? u"magnifyingglass"_s : u"macwindow"_s, Theme::tertiaryLabel(), 26);
        p.setFont(Theme::rowTitle());
        p.setPen(Theme::secondaryLabel());
        p.drawText(QRectF(area.left(), area.top() + 54, area.width(), 22), Qt::AlignCenter,
                   searching ? u"No matches"_s : u"No windows open"_s);
        if (searching) {
            p.setFont(Theme::rowSubtitle());
            p.setPen(Theme::tertiaryLabel());
            p.drawText(QRectF(area.left(), area.top() + 78, area.width(), 20), Qt::AlignCenter,
                       u"Press Delete to change the search."_s);
        }
    } else {
        p.save();
        p.setClipRect(m_groupsArea);
        p.translate(0, -m_scroll);
        for (const Tray& t : m_trays) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::primary(0.045));
            p.drawPath(rounded(t.rect, 20));
            if (!t.single) {
                double x = t.rect.left() + 9;
                const double y = t.rect.top() + 3;
                auto icon = m_model.icons().find(t.group.pid);
                if (icon != m_model.icons().end()) {
                    icon->second.paint(&p, QRect(int(x), int(y + 1), 16, 16));
                    x += 22;
                }
                p.setFont(Theme::font(11.5, QFont::DemiBold));
                p.setPen(Theme::secondaryLabel());
                const QRectF nameRect(x, y, t.rect.right() - x - 9, 18);
                p.drawText(
                    nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                    p.fontMetrics().elidedText(t.group.appName, Qt::ElideRight, int(nameRect.width())));
                if (t.group.isHidden) {
                    const double used = p.fontMetrics().horizontalAdvance(t.group.appName) + 6;
                    p.setFont(Theme::font(10, QFont::Medium));
                    p.setPen(Theme::tertiaryLabel());
                    p.drawText(nameRect.adjusted(used, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                               u"Minimized"_s);
                }
            }
        }
        for (const Card& c : m_cards) paintCard(p, c);
        p.restore();
    }

    // Hint bar.
    const QRectF bar(m_panel.left() + 18, m_panel.bottom() - kHintHeight, m_panel.width() - 36, kHintHeight);
    p.fillRect(QRectF(m_panel.left(), bar.top() - 1, m_panel.width(), 1), Theme::separator());
    for (const FooterItem& item : footer()) {
        p.setFont(item.font);
        p.setPen(item.color);
        p.drawText(item.rect, Qt::AlignVCenter | Qt::AlignLeft, item.text);
    }
}

std::vector<SwitcherView::FooterItem> SwitcherView::footer() const {
    const QRectF bar(m_panel.left() + 18, m_panel.bottom() - kHintHeight, m_panel.width() - 36, kHintHeight);
    const QFont keyFont = Theme::font(11, QFont::DemiBold, Theme::Design::rounded);
    const QFont labelFont = Theme::rowSubtitle();
    const QFontMetricsF keys(keyFont), labels(labelFont);
    constexpr double kKeyGap = 4, kHintGap = 14, kTrailingGap = 18;
    // The trailing text says how to finish, so it stays whole; the hints drop from the end
    // (the least needed last) while they would run into it.
    const QString trailing = trailingHint();
    const double trailingW = trailing.isEmpty() ? 0 : std::ceil(labels.horizontalAdvance(trailing));
    const double room = bar.width() - (trailing.isEmpty() ? 0 : trailingW + kTrailingGap);
    std::vector<FooterItem> out;
    double x = bar.left();
    for (const Hint& h : hintsFor(m_model)) {
        const double keyW = h.key.isEmpty() ? 0 : std::ceil(keys.horizontalAdvance(h.key)) + kKeyGap;
        const double labelW = std::ceil(labels.horizontalAdvance(h.label));
        if (x + keyW + labelW > bar.left() + room) break;
        if (!h.key.isEmpty())
            out.push_back(
                {h.key, QRectF(x, bar.top(), keyW - kKeyGap, bar.height()), keyFont, Theme::label()});
        out.push_back(
            {h.label, QRectF(x + keyW, bar.top(), labelW, bar.height()), labelFont, Theme::secondaryLabel()});
        x += keyW + labelW + kHintGap;
    }
    if (!trailing.isEmpty()) {
        const double w = std::min(trailingW, bar.width());
        out.push_back({labels.elidedText(trailing, Qt::ElideRight, w),
                       QRectF(bar.right() - w, bar.top(), w, bar.height()), labelFont,
                       Theme::tertiaryLabel()});
    }
    return out;
}

void SwitcherView::paintCard(QPainter& p, const Card& card) {
    const SwitcherItem& item = card.item;
    const QString id = item.id();
    const bool selected = m_model.selectionID() == id;
    const bool closing = m_model.closing().contains(id);
    const QSizeF size = m_model.cardSize();
    p.save();
    p.setOpacity(closing ? 0.35 : 1.0);
    const QPainterPath shape = rounded(card.rect, 14);
    p.setPen(Qt::NoPen);
    if (selected) {
        QColor fill = Theme::accent();
        fill.setAlphaF(0.18f);
        p.fillPath(shape, fill);
        p.setPen(QPen(Theme::accent(), 2));
        p.drawPath(rounded(card.rect.adjusted(1, 1, -1, -1), 13));
    } else if (m_hovered == id) {
        p.fillPath(shape, Theme::primary(0.06));
    }
    const QRectF area(card.rect.left() + kCardPad, card.rect.top() + kCardPad, size.width(), size.height());
    std::optional<QImage> thumbnail;
    if (m_model.showsPreviews() && item.windowID)
        if (auto it = ThumbnailStore::shared().images().find(*item.windowID);
            it != ThumbnailStore::shared().images().end())
            thumbnail = it->second;
    QIcon icon;
    if (auto it = m_model.icons().find(item.pid); it != m_model.icons().end()) icon = it->second;
    if (thumbnail) {
        const QSizeF fitted = (thumbnail->deviceIndependentSize()).scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF r(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        p.setPen(Qt::NoPen);
        p.fillPath(rounded(r.translated(0, 2), 8), QColor(0, 0, 0, 40));
        p.save();
        p.setClipPath(rounded(r, 8));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(r, *thumbnail);
        p.restore();
        if (!icon.isNull()) icon.paint(&p, QRect(int(area.left() - 5), int(area.bottom() - 25), 30, 30));
    } else {
        if (m_model.showsPreviews() && item.windowID) {
            const QSizeF fitted = QSizeF(item.aspect, 1).scaled(area.size(), Qt::KeepAspectRatio);
            const QRectF r(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            p.fillPath(rounded(r, 8), Theme::primary(0.07));
        }
        if (!icon.isNull()) {
            const double side = std::min(size.height() * 0.62, 60.0);
            icon.paint(&p, QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side)).toRect());
        }
    }
    QString badge;
    if (item.isMinimized)
        badge = u"minus"_s;
    else if (item.isOnOtherSpace)
        badge = u"macwindow.on.rectangle"_s;
    else if (item.isAppHidden)
        badge = u"eye.slash"_s;
    if (!badge.isEmpty()) {
        const QRectF circle(area.right() - 20 + 4, area.top(), 20, 20);
        p.setPen(QPen(Theme::primary(0.1), 0.5));
        p.setBrush(Theme::isDark() ? QColor(60, 60, 64) : QColor(246, 246, 248));
        p.drawEllipse(circle);
        Symbols::paint(p, circle, badge, Theme::secondaryLabel(), 9);
    }
    const QString title = item.title.isEmpty() ? item.appName : item.title;
    p.setFont(Theme::font(11.5, selected ? QFont::DemiBold : QFont::Medium));
    p.setPen(selected ? Theme::label() : Theme::secondaryLabel());
    const QRectF titleRect(area.left(), area.bottom() + 6, size.width(), kTitleHeight);
    p.drawText(titleRect, Qt::AlignCenter,
               p.fontMetrics().elidedText(title, Qt::ElideMiddle, int(size.width())));
    p.restore();
}

void SwitcherView::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    if (!m_model.isPresented() || !m_panel.contains(pos)) {
        if (onBackdropClick) onBackdropClick();
        return;
    }
    if (!m_groupsArea.contains(pos)) return;
    for (const Card& c : m_cards)
        if (c.rect.translated(0, -m_scroll).contains(pos)) {
            if (onCardClick) onCardClick(c.item.id());
            return;
        }
}

void SwitcherView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    QString over;
    const SwitcherItem* item = nullptr;
    if (m_groupsArea.contains(pos))
        for (const Card& c : m_cards)
            if (c.rect.translated(0, -m_scroll).contains(pos)) {
                over = c.item.id();
                item = &c.item;
            }
    if (over == m_hovered) return;
    m_hovered = over;
    if (item && onHover) onHover(*item);
    update();
}

void SwitcherView::leaveEvent(QEvent*) {
    m_hovered.clear();
    update();
}

}  // namespace quillmar
