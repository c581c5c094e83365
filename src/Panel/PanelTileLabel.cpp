#include "Panel/PanelTileLabel.h"

#include "Design/ModuleSurface.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quillmar {

void PanelTileLabel::paint(QPainter& painter, const QRectF& rect, bool hovering) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark();
    const QPainterPath shape = Theme::continuousRect(rect, kRadius);
    if (isOn) {
        // The shadow: black at 14 %, a little below.
        for (int i = 3; i >= 1; --i) {
            painter.fillPath(
                Theme::continuousRect(rect.translated(0, 2).adjusted(-i, -i + 1, i, i), kRadius + i),
                QColor(0, 0, 0, int(255 * 0.14 / 3)));
        }
        painter.fillPath(shape, Theme::gradient(Theme::accent(), rect));
    } else {
        ModuleSurface::paint(painter, rect, hovering, kRadius, dark);
    }

    const QColor ink = isOn ? Theme::onAccent() : isAvailable ? Theme::label() : Theme::tertiaryLabel();
    const QRectF inner = rect.adjusted(10, 10, -10, -10);
    Symbols::paint(painter, QRectF(inner.left(), inner.top(), 20, 20), symbol, ink, 16);

    // Title: one line, shrinking to 85 % before it is cut.
    QFont titleFont = Theme::font(11.5, QFont::DemiBold);
    QFontMetricsF fm(titleFont);
    const double width = inner.width();
    if (fm.horizontalAdvance(title) > width) {
        const double scale = std::max(0.85, width / fm.horizontalAdvance(title));
        titleFont = Theme::font(11.5 * scale, QFont::DemiBold);
        fm = QFontMetricsF(titleFont);
    }
    QFont detailFont = Theme::font(10.5);
    QFontMetricsF dm(detailFont);
    const double detailTop = inner.bottom() - dm.height();
    const double titleTop = detailTop - fm.height();
    painter.setFont(titleFont);
    painter.setPen(ink);
    painter.drawText(QRectF(inner.left(), titleTop, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(title, Qt::ElideRight, width));
    painter.setFont(detailFont);
    QColor detailInk = isOn          ? Theme::onAccent()
                       : isAvailable ? Theme::secondaryLabel()
                                     : Theme::tertiaryLabel();
    if (isOn) detailInk.setAlphaF(detailInk.alphaF() * 0.72);
    painter.setPen(detailInk);
    painter.drawText(QRectF(inner.left(), detailTop, width, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     dm.elidedText(detail, Qt::ElideRight, width));
    painter.restore();
}

PanelTileButton::PanelTileButton(PanelTileLabel label, QWidget* parent)
    : PressableButton(0.96, false, PanelTileLabel::kRadius, parent), m_label(std::move(label)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(PanelTileLabel::kHeight));
    updateAccessibility();
}

void PanelTileButton::setLabel(const PanelTileLabel& label) {
    if (label == m_label) return;
    m_label = label;
    updateAccessibility();
    update();
}

void PanelTileButton::setReportsState(bool on) {
    m_reportsState = on;
    updateAccessibility();
}

void PanelTileButton::updateAccessibility() {
    setText(m_label.title);
    setAccessibleName(m_label.title);
    if (!m_label.isAvailable) {
        setAccessibleDescription(QStringLiteral("Not available"));
        return;
    }
    setAccessibleDescription(m_reportsState ? (m_label.isOn ? QStringLiteral("On") : QStringLiteral("Off"))
                                            : QString());
}

QSize PanelTileButton::sizeHint() const { return QSize(100, int(PanelTileLabel::kHeight)); }
QSize PanelTileButton::minimumSizeHint() const { return QSize(10, int(PanelTileLabel::kHeight)); }

void PanelTileButton::paintLabel(QPainter& painter, const QRectF& rect) {
    m_label.paint(painter, rect, isHovering());
}

QPainterPath PanelTileButton::hitShape() const {
    return Theme::continuousRect(QRectF(rect()), PanelTileLabel::kRadius);
}

}  // namespace quillmar
