#include "Settings/SettingsRailButton.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"

#include <QPainter>

namespace quillmar {

SettingsRailButton::SettingsRailButton(const QString& symbol, const QString& title, QWidget* parent)
    : PressableButton(0.92, false, 10, parent), m_symbolName(symbol), m_title(title) {
    setFixedSize(46, 38);
    setToolTip(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
}

void SettingsRailButton::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void SettingsRailButton::setBadge(bool badge) {
    if (badge == m_badge) return;
    m_badge = badge;
    update();
}

void SettingsRailButton::paintLabel(QPainter& p, const QRectF& rect) {
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_selected && isHovering()) p.fillPath(Theme::continuousRect(rect, 10), Theme::primary(0.07));
    const QColor ink = m_selected ? Theme::onAccent() : Theme::primary(isHovering() ? 0.9 : 0.6);
    Symbols::paint(p, rect, m_symbolName, ink, 16);
    if (m_badge) {
        const QRectF dot(rect.right() - 7 - 5, rect.top() + 5, 7, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::orange());
        p.drawEllipse(dot);
    }
}

SidebarIcon::SidebarIcon(const QString& symbol, const QColor& color, double size, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_color(color), m_size(size) {
    setFixedSize(sizeHint());
}

QSize SidebarIcon::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void SidebarIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, m_size, m_size);
    p.fillPath(Theme::continuousRect(r, 0.27 * m_size), Theme::gradient(m_color, r));
    // The symbol is set like semibold text of 0.52 × size.
    Symbols::paint(p, r, m_symbol, Qt::white, 0.52 * m_size);
}

}  // namespace quillmar
