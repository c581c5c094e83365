#include "Features/Island/Views/IslandDropView.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/Island/IslandComponents.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quillmar {

QList<QUrl> IslandDropReader::fileURLs(const QMimeData* data) {
    QList<QUrl> files;
    if (!data) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.append(url);
    return files;
}

IslandDropView::IslandDropView(QSizeF notch, IslandActions actions, QWidget* parent)
    : QWidget(parent), m_notch(notch), m_actions(std::move(actions)) {
    setObjectName(u"islandDrop"_s);
    setAcceptDrops(true);
}

QString IslandDropView::title() const {
    return m_targeted ? u"Let go to hold it here"_s : u"Drop to hold in the island"_s;
}

void IslandDropView::setTargeted(bool on) {
    if (on == m_targeted) return;
    m_targeted = on;
    update();
}

void IslandDropView::dragEnterEvent(QDragEnterEvent* event) {
    if (IslandDropReader::fileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setTargeted(true);
}

void IslandDropView::dragMoveEvent(QDragMoveEvent* event) {
    if (m_targeted) event->acceptProposedAction();
}

void IslandDropView::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void IslandDropView::dropEvent(QDropEvent* event) {
    const QList<QUrl> files = IslandDropReader::fileURLs(event->mimeData());
    event->acceptProposedAction();
    setTargeted(false);
    if (!files.isEmpty() && m_actions.drop) m_actions.drop(files);
}

void IslandDropView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(16, m_notch.height() + 4, -16, -14);
    const QPainterPath shape = Theme::continuousRect(card.adjusted(0.75, 0.75, -0.75, -0.75), 18);
    if (m_targeted) p.fillPath(shape, IslandColors::white(0.12));
    QPen dash(m_targeted ? IslandColors::accent() : IslandColors::white(0.25), 1.5, Qt::CustomDashLine,
              Qt::FlatCap, Qt::MiterJoin);
    dash.setDashPattern({6 / 1.5, 5 / 1.5});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    // The icon and two lines, centred as one row.
    const QFont titleFont = islandFont(14, QFont::DemiBold);
    const QFont subFont = islandFont(11.5, QFont::Normal);
    const QString subtitle = u"Drag it out again whenever you need it"_s;
    const double textWidth = std::max(QFontMetricsF(titleFont).horizontalAdvance(title()),
                                      QFontMetricsF(subFont).horizontalAdvance(subtitle));
    const double rowWidth = 26 + 12 + textWidth;
    const double x = card.center().x() - rowWidth / 2, cy = card.center().y();
    Symbols::paint(p, QRectF(x, cy - 13, 26, 26),
                   m_targeted ? u"tray.and.arrow.down.fill"_s : u"tray.and.arrow.down"_s,
                   m_targeted ? IslandColors::accent() : IslandColors::white(0.8), 22);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(x + 38, cy - 19, textWidth + 2, 19), Qt::AlignLeft | Qt::AlignBottom, title());
    p.setFont(subFont);
    p.setPen(IslandColors::secondary());
    p.drawText(QRectF(x + 38, cy + 2, textWidth + 2, 17), Qt::AlignLeft | Qt::AlignTop, subtitle);
}

}  // namespace quillmar
