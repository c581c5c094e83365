#include "Features/WindowLayout/FlowLayout.h"

#include <algorithm>

namespace quillmar {

std::vector<std::vector<int>> FlowLayout::rows(const std::vector<QSizeF>& sizes, double maxWidth,
                                               double spacing) {
    std::vector<std::vector<int>> out;
    std::vector<int> row;
    double running = 0;
    for (int i = 0; i < int(sizes.size()); ++i) {
        const double w = sizes[size_t(i)].width();
        if (row.empty()) {
            row.push_back(i);
            running = w;
        } else if (running + spacing + w > maxWidth) {
            out.push_back(std::move(row));
            row = {i};
            running = w;
        } else {
            row.push_back(i);
            running += spacing + w;
        }
    }
    if (!row.empty()) out.push_back(std::move(row));
    return out;
}

double FlowLayout::width(const std::vector<int>& row, const std::vector<QSizeF>& sizes, double spacing) {
    if (row.empty()) return 0;
    double sum = spacing * double(row.size() - 1);
    for (int i : row) sum += sizes[size_t(i)].width();
    return sum;
}

double FlowLayout::height(const std::vector<int>& row, const std::vector<QSizeF>& sizes) {
    double h = 0;
    for (int i : row) h = std::max(h, sizes[size_t(i)].height());
    return h;
}

QSizeF FlowLayout::sizeThatFits(const std::vector<QSizeF>& sizes) const {
    const auto rs = rows(sizes, maxWidth, spacing);
    if (rs.empty()) return {0, 0};
    double w = 0, h = lineSpacing * double(rs.size() - 1);
    for (const auto& r : rs) {
        w = std::max(w, width(r, sizes, spacing));
        h += height(r, sizes);
    }
    return {w, h};
}

std::vector<QRectF> FlowLayout::place(QRectF bounds, const std::vector<QSizeF>& sizes) const {
    std::vector<QRectF> out(sizes.size());
    double y = bounds.top();
    for (const auto& r : rows(sizes, maxWidth, spacing)) {
        double x =
            centered ? bounds.left() + (bounds.width() - width(r, sizes, spacing)) * 0.5 : bounds.left();
        for (int i : r) {
            out[size_t(i)] = QRectF(QPointF(x, y), sizes[size_t(i)]);
            x += sizes[size_t(i)].width() + spacing;
        }
        y += height(r, sizes) + lineSpacing;
    }
    return out;
}

}  // namespace quillmar
