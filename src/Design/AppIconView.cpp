#include "Design/AppIconView.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"

#include <QPainter>
#include <cmath>

namespace quillmar {

AppIconView::AppIconView(const QIcon& icon, double size, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size) {
    setFixedSize(sizeHint());
}

QSize AppIconView::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void AppIconView::setIcon(const QIcon& icon) {
    if (icon.cacheKey() == m_icon.cacheKey()) return;
    m_icon = icon;
    update();
}

void AppIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    if (!m_icon.isNull())
        m_icon.paint(&p, square.toAlignedRect());
    else
        Symbols::paint(p, square, QStringLiteral("app"), Theme::secondaryLabel(), m_size * 0.8);
}

}  // namespace quillmar
