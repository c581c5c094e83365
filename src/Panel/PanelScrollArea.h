#pragma once

#include "Panel/PanelColumns.h"

#include <QScrollArea>

namespace quillmar {

class SpringValue;
class PanelEdgeFade;

/// The mask that fades the scroll area's edges: the top 16 points while content
/// is hidden above, the bottom 40 while content is hidden below.
struct PanelFadeMask {
    static constexpr int kTop = 16;
    static constexpr int kBottom = 40;
    PanelOverflow overflow;
    /// The mask as a vertical gradient over a height; `above` and `below` give
    /// how far each fade has appeared (0 to 1), so it can animate.
    static QBrush brush(double height, double above, double below);
};

/// The vertical scroll area holding the selected page: no scroll bars, a
/// bottom margin of 10, reports the page's height and what is hidden.
class PanelScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit PanelScrollArea(QWidget* parent = nullptr);

    /// Replaces the page (the area takes ownership; the old one is deleted).
    void setPage(QWidget* page);
    QWidget* page() const { return m_page; }
    /// The page's height at the column's width.
    double pageHeight() const;
    PanelOverflow overflow() const { return m_overflow; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void contentHeightChanged(double height);
    void overflowChanged(quillmar::PanelOverflow overflow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void measure();
    void updateOverflow();
    void updateFade();

    QWidget* m_holder;
    QWidget* m_page = nullptr;
    double m_contentHeight = -1;
    PanelOverflow m_overflow;
    PanelEdgeFade* m_fade;
    SpringValue* m_above;
    SpringValue* m_below;
};

}  // namespace quillmar
