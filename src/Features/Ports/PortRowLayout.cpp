#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/Ports/PortsWindow.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

namespace quillmar {

MiddleElidedLabel::MiddleElidedLabel(const QString& full, const QFont& font, TextStyle style)
    : TextLabel(full, font, style), m_full(full) {
    setProperty("elidesOnPurpose", true);
}

int MiddleElidedLabel::fullWidth() const {
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full))) + 1;
}

QSize MiddleElidedLabel::sizeHint() const { return {fullWidth(), TextLabel::sizeHint().height()}; }

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    TextLabel::resizeEvent(event);
    const QString shown = width() >= fullWidth() ? m_full
                                                 : QFontMetricsF(font()).elidedText(m_full, Qt::ElideMiddle,
                                                                                    std::max(0, width() - 2));
    if (shown != text()) setText(shown);
    setToolTip(shown == m_full ? QString() : m_full);
}

void PortWindowRow::fitTexts(int width) {
    if (width == m_fittedWidth) return;
    m_fittedWidth = width;
    // The PID and the user beside the owner when the three fit there, else on a line of their own.
    const int gap = m_first->spacing();
    const int nameLine =
        m_name->fullWidth() + gap + m_pid->sizeHint().width() + (m_user ? gap + m_user->fullWidth() : 0);
    QHBoxLayout* metaTo = nameLine <= width ? m_first : m_meta;
    QHBoxLayout* metaFrom = metaTo == m_first ? m_meta : m_first;
    if (metaFrom->indexOf(m_pid) >= 0) {
        for (QWidget* label : {static_cast<QWidget*>(m_pid), static_cast<QWidget*>(m_user)}) {
            if (!label) continue;
            metaFrom->removeWidget(label);
            metaTo->insertWidget(metaTo->count() - 1, label);  // before the line's closing stretch
        }
    }
    // The addresses beside the reach when they fit, else under it, a line for as many as fit.
    const int reachLine = 13 + m_reachText->sizeHint().width() + 4 + m_addresses->sizeHint().width();
    const bool beside = reachLine <= width;
    m_addresses->setVisible(beside);
    clearLater(m_addressLines);
    if (beside) return;
    QStringList lines;
    const QFontMetricsF metrics(Theme::rowSubtitle());
    const double room = width - 13;
    QString line;
    const QStringList parts = PortsView::addressesText(m_listener.addresses).split(QStringLiteral(", "));
    for (int i = 0; i < parts.size(); ++i) {
        const QString candidate = line.isEmpty() ? parts[i] : line + QStringLiteral(", ") + parts[i];
        const QString ending = i + 1 < parts.size() ? QStringLiteral(",") : QString();
        if (line.isEmpty() || metrics.horizontalAdvance(candidate + ending) <= room) {
            line = candidate;
        } else {
            lines << line + u',';
            line = parts[i];
        }
    }
    if (!line.isEmpty()) lines << line;
    for (const QString& l : lines) {
        auto* label = new TextLabel(l, Theme::rowSubtitle(), TextStyle::tertiary);
        label->setObjectName(QStringLiteral("addressLine"));
        m_addressLines->addWidget(label);
    }
}

}  // namespace quillmar
