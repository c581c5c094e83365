#include "Features/CommandBar/Shared/CommandKeyHint.h"

#include "Design/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace quillmar {

namespace {
constexpr double kCapPadding = 5;
constexpr double kCapHeight = 16;
constexpr double kGap = 5;
QFont capFont() { return Theme::font(10, QFont::DemiBold, Theme::Design::rounded); }
QFont hintFont() { return Theme::font(11); }
}  // namespace

CommandKeyHint::CommandKeyHint(const QString& keys, const QString& label, QWidget* parent)
    : QWidget(parent), m_keys(keys), m_label(label) {
    setAccessibleName(keys + QLatin1Char(' ') + label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CommandKeyHint::sizeHint() const {
    const double cap = QFontMetricsF(capFont()).horizontalAdvance(m_keys) + 2 * kCapPadding;
    const double text = QFontMetricsF(hintFont()).horizontalAdvance(m_label);
    return QSize(int(std::ceil(std::max(cap, kCapHeight) + kGap + text)), int(kCapHeight) + 2);
}

void CommandKeyHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double capWidth =
        std::max(kCapHeight, QFontMetricsF(capFont()).horizontalAdvance(m_keys) + 2 * kCapPadding);
    const QRectF cap(0.5, (height() - kCapHeight) / 2, capWidth, kCapHeight);
    p.setPen(QPen(Theme::primary(0.14), 1));
    p.setBrush(Theme::primary(0.06));
    p.drawRoundedRect(cap, 4, 4);
    p.setFont(capFont());
    p.setPen(Theme::secondaryLabel());
    p.drawText(cap, Qt::AlignCenter, m_keys);
    p.setFont(hintFont());
    p.setPen(Theme::secondaryLabel());
    p.drawText(QRectF(cap.right() + kGap, 0, width() - cap.right() - kGap, height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

}  // namespace quillmar
