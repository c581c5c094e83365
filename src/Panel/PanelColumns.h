#pragma once

#include <QLayout>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace quillmar {

/// Whether the panel's scroll area has content hidden above and below what shows.
struct PanelOverflow {
    bool above = false;
    bool below = false;
    bool operator==(const PanelOverflow&) const = default;

    /// From the scroll geometry. Within 1 point of an end still counts as being there.
    static PanelOverflow compute(double offsetY, double insetTop, double insetBottom, double contentHeight,
                                 double containerHeight);
};

/// Columns side by side, each at its ideal width and the full height.
struct PanelColumns {
    double spacing = 10;

    /// Sum of the ideal widths plus the gaps; the proposed height when finite,
    /// otherwise the tallest ideal height.
    QSizeF size(std::optional<double> proposedHeight, const std::vector<QSizeF>& ideals) const;
    /// The frame of each column inside `bounds`, left to right.
    std::vector<QRectF> place(const QRectF& bounds, const std::vector<QSizeF>& ideals) const;
};

/// The widget layout for PanelColumns: each item gets its size hint's width and
/// the whole height it is given.
class PanelColumnsLayout : public QLayout {
public:
    explicit PanelColumnsLayout(double spacing, QWidget* parent = nullptr);
    ~PanelColumnsLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Vertical; }

private:
    std::vector<QSizeF> ideals() const;

    PanelColumns m_columns;
    std::vector<QLayoutItem*> m_items;
};

}  // namespace quillmar
