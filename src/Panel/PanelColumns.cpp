#include "Panel/PanelColumns.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace quillmar {

PanelOverflow PanelOverflow::compute(double offsetY, double insetTop, double insetBottom,
                                     double contentHeight, double containerHeight) {
    const double scrolled = offsetY + insetTop;
    PanelOverflow o;
    o.above = scrolled > 1;
    o.below = (contentHeight + insetTop + insetBottom - containerHeight - scrolled) > 1;
    return o;
}

QSizeF PanelColumns::size(std::optional<double> proposedHeight, const std::vector<QSizeF>& ideals) const {
    double width = 0;
    double tallest = 0;
    for (const QSizeF& s : ideals) {
        width += s.width();
        tallest = std::max(tallest, s.height());
    }
    if (!ideals.empty()) width += spacing * double(ideals.size() - 1);
    const double height = proposedHeight && std::isfinite(*proposedHeight) ? *proposedHeight : tallest;
    return {width, height};
}

std::vector<QRectF> PanelColumns::place(const QRectF& bounds, const std::vector<QSizeF>& ideals) const {
    std::vector<QRectF> frames;
    double x = bounds.left();
    for (const QSizeF& s : ideals) {
        frames.emplace_back(x, bounds.top(), s.width(), bounds.height());
        x += s.width() + spacing;
    }
    return frames;
}

PanelColumnsLayout::PanelColumnsLayout(double spacing, QWidget* parent) : QLayout(parent) {
    m_columns.spacing = spacing;
    setContentsMargins(0, 0, 0, 0);
}

PanelColumnsLayout::~PanelColumnsLayout() {
    for (QLayoutItem* item : m_items) delete item;
}

void PanelColumnsLayout::addItem(QLayoutItem* item) { m_items.push_back(item); }

QLayoutItem* PanelColumnsLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[size_t(index)] : nullptr;
}

QLayoutItem* PanelColumnsLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

std::vector<QSizeF> PanelColumnsLayout::ideals() const {
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

QSize PanelColumnsLayout::sizeHint() const { return m_columns.size(std::nullopt, ideals()).toSize(); }

QSize PanelColumnsLayout::minimumSize() const { return QSize(sizeHint().width(), 0); }

void PanelColumnsLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QRectF> frames = m_columns.place(QRectF(rect), ideals());
    size_t i = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        item->setGeometry(frames[i++].toRect());
    }
}

}  // namespace quillmar
