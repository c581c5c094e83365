#pragma once

#include <QRectF>
#include <QSizeF>
#include <vector>

namespace quillmar {

/// Places children left to right in rows no wider than `maxWidth`, each row
/// left-aligned or centred. A child wider than a row gets a row of its own. Keeps
/// no state: every pass works from the children's sizes.
struct FlowLayout {
    double maxWidth = 0;
    double spacing = 0;
    double lineSpacing = 0;
    bool centered = false;

    /// The rows as lists of child indices.
    static std::vector<std::vector<int>> rows(const std::vector<QSizeF>& sizes, double maxWidth,
                                              double spacing);
    /// The size the children need: the widest row (not clamped) by the rows' heights.
    QSizeF sizeThatFits(const std::vector<QSizeF>& sizes) const;
    /// Each child's rectangle inside `bounds`, in child order; rows start at its top.
    std::vector<QRectF> place(QRectF bounds, const std::vector<QSizeF>& sizes) const;

private:
    static double width(const std::vector<int>& row, const std::vector<QSizeF>& sizes, double spacing);
    static double height(const std::vector<int>& row, const std::vector<QSizeF>& sizes);
};

}  // namespace quillmar
