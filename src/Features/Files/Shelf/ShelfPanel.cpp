#include "Features/Files/Shelf/ShelfPanel.h"

#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Features/Clipboard/ClipboardViews.h"
#include "Features/Files/Shelf/ShelfController.h"
#include "Features/Files/Shelf/ShelfItem.h"
#include "Features/Files/Shelf/ShelfStore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace quillmar {

namespace {

constexpr QRect kPreview(13, 8, 64, 64);

/// The drop zone of an empty shelf: a dashed outline around a symbol and two lines.
class ShelfDropZone : public QWidget {
public:
    explicit ShelfDropZone(ShelfController& controller, QWidget* parent = nullptr)
        : QWidget(parent), m_controller(controller) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool targeted = m_controller.isDropTargeted();
        const QRectF zone = QRectF(rect()).adjusted(12.75, 0.75, -12.75, -4.75);
        QPen pen(targeted ? Theme::accent() : Theme::primary(0.18), 1.5);
        pen.setDashPattern({5.0 / 1.5, 4.0 / 1.5});
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawPath(Theme::continuousRect(zone, 16));
        const QColor symbolColor = targeted ? Theme::accent() : Theme::secondaryLabel();
        const QPixmap symbol =
            Symbols::pixmap(QStringLiteral("tray.and.arrow.down"), 28, symbolColor, devicePixelRatioF());
        const QFont title = Theme::rowTitle();
        const QFont subtitle = Theme::rowSubtitle();
        const int titleH = QFontMetrics(title).height(), subH = QFontMetrics(subtitle).height();
        const int total = 32 + 8 + titleH + 8 + subH;
        int y = int(zone.center().y()) - total / 2;
        p.drawPixmap(QPointF(zone.center().x() - 16, y + 2), symbol);
        y += 32 + 8;
        p.setFont(title);
        p.setPen(Theme::label());
        p.drawText(QRect(0, y, width(), titleH), Qt::AlignHCenter,
                   targeted ? QStringLiteral("Drop to keep it here")
                            : QStringLiteral("Drop files, text, links or images"));
        y += titleH + 8;
        p.setFont(subtitle);
        p.setPen(Theme::secondaryLabel());
        p.drawText(QRect(0, y, width(), subH), Qt::AlignHCenter,
                   QStringLiteral("They wait here until you drag them out."));
    }

private:
    ShelfController& m_controller;
};

PressableButton* headerButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* b = new PressableButton(0.92, true, 13, parent);
    b->setSymbol(symbol);
    b->setToolTip(help);
    b->setFixedSize(26, 26);
    return b;
}

}  // namespace

// --- tile ------------------------------------------------------------------------

ShelfTile::ShelfTile(ShelfController& controller, const ShelfItem& item, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_id(item.id),
      m_kind(int(item.kind)),
      m_name(item.displayName()) {
    setFixedSize(90, 104);
    setObjectName(QStringLiteral("shelfTile"));
    setAccessibleName(m_name);
    const bool missing = controller.store().missing().count(item.id) > 0;
    QWidget* preview = nullptr;
    switch (item.kind) {
        case ShelfItem::Kind::file:
            if (item.path) preview = new ClipFileThumbnail(*item.path, 64, 9, item.isImageFile(), this);
            setToolTip(item.path.value_or(m_name));
            break;
        case ShelfItem::Kind::link: {
            auto* icon = new LinkIcon(item.text.value_or(QString()), 50, this);
            icon->setGeometry(kPreview.left() + 7, kPreview.top() + 7, 50, 50);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (missing) icon->setGraphicsEffect(new QGraphicsOpacityEffect);
            setToolTip(item.text.value_or(QString()));
            break;
        }
        case ShelfItem::Kind::text:
            m_text = item.text.value_or(QString()).left(600);
            setToolTip(item.text.value_or(QString()).left(300));
            break;
    }
    if (preview) {
        preview->setGeometry(kPreview);
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (missing) {
            auto* dim = new QGraphicsOpacityEffect(preview);
            dim->setOpacity(0.4);
            preview->setGraphicsEffect(dim);
        }
    }
    if (missing) setToolTip(QStringLiteral("This file was moved or deleted, or its disk isn't connected"));
    connect(&controller, &ShelfController::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&controller, &ShelfController::hoveredChanged, this, qOverload<>(&QWidget::update));
}

QStringList ShelfTile::previewLines(const QString& original, const QFont& font, qreal width, qreal height) {
    // The text's own line ends end a line of the preview too.
    QString text = original;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    QStringList lines;
    layout.beginLayout();
    for (qreal y = 0; y + metrics.height() <= height + 0.5;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    return lines;
}

void ShelfTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = m_controller.selection().count(m_id) > 0;
    const bool hovered = m_controller.hovered() == m_id;
    if (selected || hovered) {
        QColor fill = selected ? Theme::accent() : Theme::primary(0.06);
        if (selected) fill.setAlphaF(0.2);
        p.fillPath(Theme::continuousRect(QRectF(rect()), 12), fill);
    }
    const bool missing = m_controller.store().missing().count(m_id) > 0;
    if (m_kind == int(ShelfItem::Kind::text)) {
        // A miniature page with the text's first lines.
        p.save();
        if (missing) p.setOpacity(0.4);
        const QRectF page(kPreview.left() + 6, kPreview.top(), 52, 64);
        const bool dark = Theme::isDark();
        p.fillPath(Theme::continuousRect(page, 6), dark ? QColor(40, 40, 44) : QColor(250, 250, 250));
        p.setPen(QPen(Theme::primary(0.12), 0.5));
        p.drawPath(Theme::continuousRect(page.adjusted(0.25, 0.25, -0.25, -0.25), 6));
        QFont small = Theme::font(6.5);
        p.setFont(small);
        p.setPen(Theme::secondaryLabel());
        const QRectF lines = page.adjusted(6, 6, -6, -6);
        const QFontMetricsF metrics(small);
        qreal y = lines.top() + metrics.ascent();
        for (const QString& line : previewLines(m_text, small, lines.width(), lines.height())) {
            p.drawText(QPointF(lines.left(), y), line);
            y += metrics.lineSpacing();
        }
        p.restore();
    }
    if (missing) {
        const QPixmap badge = Symbols::pixmap(QStringLiteral("questionmark.circle.fill"), 16, Theme::orange(),
                                              devicePixelRatioF());
        p.drawPixmap(QPointF(kPreview.right() - 14, kPreview.bottom() - 14), badge);
    }
    QFont font = Theme::font(10.5, QFont::Medium);
    p.setFont(font);
    QColor ink = Theme::label();
    ink.setAlphaF(selected ? 1.0 : 0.85);
    p.setPen(ink);
    const NameLayout name = nameLayout(m_name, font, size());
    p.drawText(name.rect, name.flags, name.shown);
}

ShelfTile::NameLayout ShelfTile::nameLayout(const QString& name, const QFont& font, QSize tile) {
    const QFontMetrics fm(font);
    // Two lines need their full height: the space under the preview is taken from its gap,
    // never from the second line.
    const int twoLines = 2 * fm.lineSpacing();
    const int top = std::min(kPreview.bottom() + 6, tile.height() - twoLines - 1);
    NameLayout out;
    out.rect = QRect(4, top, tile.width() - 8, tile.height() - top - 1);
    out.flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere;
    out.shown = name;
    // At most two lines, cut in the middle.
    for (int budget = out.rect.width() * 2 - 8; budget > 0; budget -= 6) {
        if (fm.boundingRect(out.rect, out.flags, out.shown).height() <= twoLines) break;
        out.shown = fm.elidedText(name, Qt::ElideMiddle, budget);
    }
    return out;
}

void ShelfTile::enterEvent(QEnterEvent*) { m_controller.setHovered(m_id); }

void ShelfTile::leaveEvent(QEvent*) {
    if (m_controller.hovered() == m_id) m_controller.setHovered(std::nullopt);
}

void ShelfTile::mousePressEvent(QMouseEvent* event) {
    window()->activateWindow();
    if (event->button() != Qt::LeftButton) return;
    m_downAt = event->position().toPoint();
    m_downModifiers = event->modifiers();
    m_wasSelectedAtDown = m_controller.selection().count(m_id) > 0;
    // A press inside the selection may still drag all of it: the release decides.
    if (m_wasSelectedAtDown && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) return;
    m_controller.click(m_id, event->modifiers());
}

void ShelfTile::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_downAt.reset();
    m_controller.open(m_controller.selection().count(m_id) ? m_controller.selection()
                                                           : std::set<QUuid>{m_id});
}

void ShelfTile::mouseMoveEvent(QMouseEvent* event) {
    if (!m_downAt || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint d = event->position().toPoint() - *m_downAt;
    if (std::hypot(d.x(), d.y()) <= 3) return;
    m_downAt.reset();
    startDrag();
}

void ShelfTile::mouseReleaseEvent(QMouseEvent* event) {
    if (m_downAt && m_wasSelectedAtDown && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        m_controller.setSelection({m_id});
    m_downAt.reset();
}

void ShelfTile::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(m_controller.menu(m_id));
    menu->exec(event->globalPos());
}

void ShelfTile::startDrag() {
    const std::vector<QUuid> ids = m_controller.dragIDs(m_id);
    const std::vector<ShelfItem> items = m_controller.items(std::set<QUuid>(ids.begin(), ids.end()));
    if (items.empty()) return;
    ShelfController& controller = m_controller;
    // Owned by the panel: the grid may rebuild (and this tile go) while the drag runs.
    auto* drag = new QDrag(window());
    drag->setMimeData(ShelfController::mimeData(items));
    QPixmap image = grab(kPreview);
    if (!image.isNull()) {
        drag->setPixmap(image.scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        drag->setHotSpot(QPoint(28, 28));
    }
    controller.dragOutBegan();
    const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
    // The tile may be gone (the drop rebuilt the grid); the controller stays.
    controller.dragOutEnded(ids, result == Qt::CopyAction);
}

// --- view ------------------------------------------------------------------------

ShelfView::ShelfView(ShelfController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("shelfView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(44);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 8, 0);
    row->setSpacing(6);
    m_symbol = new SymbolView(QStringLiteral("tray"), 13, TextStyle::secondary, header);
    row->addWidget(m_symbol);
    row->addWidget(new TextLabel(QStringLiteral("Shelf"), Theme::moduleTitle(), TextStyle::primary, header));
    m_count = new TextLabel(QString(), Theme::caption(), TextStyle::secondary, header);
    m_count->setObjectName(QStringLiteral("shelfCount"));
    row->addWidget(m_count);
    row->addStretch(1);
    m_more = headerButton(QStringLiteral("ellipsis"), QStringLiteral("More"), header);
    m_more->setObjectName(QStringLiteral("shelfMore"));
    m_more->setAction([this] { showMoreMenu(); });
    row->addWidget(m_more);
    m_pin = headerButton(QStringLiteral("pin"), QStringLiteral("Keep the shelf open"), header);
    m_pin->setObjectName(QStringLiteral("shelfPin"));
    m_pin->setAction([this] { m_controller.togglePin(); });
    row->addWidget(m_pin);
    auto* close = headerButton(QStringLiteral("xmark"), QStringLiteral("Close  Ctrl+W"), header);
    close->setObjectName(QStringLiteral("shelfClose"));
    close->setAction([this] { m_controller.hide(true); });
    row->addWidget(close);
    column->addWidget(header);

    auto* middle = new QWidget(this);
    m_middle = new QStackedLayout(middle);
    m_dropZone = new ShelfDropZone(controller, middle);
    m_middle->addWidget(m_dropZone);
    m_scroll = new QScrollArea(middle);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_grid = new QWidget;
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(8, 8, 8, 8);
    m_gridLayout->setHorizontalSpacing(6);
    m_gridLayout->setVerticalSpacing(6);
    m_gridLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // Three columns always, so a short first row starts at the left.
    for (int column = 0; column < 3; ++column) m_gridLayout->setColumnMinimumWidth(column, 90);
    m_scroll->setWidget(m_grid);
    // Over the glass: setWidget turns the background on.
    m_grid->setAutoFillBackground(false);
    m_middle->addWidget(m_scroll);
    column->addWidget(middle, 1);

    auto* footer = new QWidget(this);
    footer->setFixedHeight(34);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 0, 14, 0);
    m_footer = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary, footer);
    m_footer->setObjectName(QStringLiteral("shelfFooter"));
    footerRow->addWidget(m_footer, 1);
    column->addWidget(footer);

    connect(&controller.store(), &ShelfStore::itemsChanged, this, &ShelfView::rebuild);
    connect(&controller.store(), &ShelfStore::missingChanged, this, &ShelfView::rebuild);
    for (auto signal : {&ShelfController::selectionChanged, &ShelfController::pinnedChanged,
                        &ShelfController::dropTargetedChanged})
        connect(&controller, signal, this, &ShelfView::refresh);
    rebuild();
}

void ShelfView::rebuild() {
    while (QLayoutItem* item = m_gridLayout->takeAt(0)) {
        // Later: the tile may be inside its own event handler or drag.
        if (QWidget* tile = item->widget()) {
            tile->hide();
            tile->deleteLater();
        }
        delete item;
    }
    const std::vector<ShelfItem>& items = m_controller.store().items();
    for (int i = 0; i < int(items.size()); ++i)
        m_gridLayout->addWidget(new ShelfTile(m_controller, items[i], m_grid), i / 3, i % 3);
    refresh();
}

QString ShelfView::footerText() const {
    if (!m_controller.selection().empty())
        return QStringLiteral("%1 selected · Drag to copy them anywhere")
            .arg(m_controller.selection().size());
    if (!m_controller.store().items().empty())
        return QStringLiteral("Drag items out to any app · Space to preview");
    return QStringLiteral("Drag here from any app");
}

void ShelfView::refresh() {
    const int count = int(m_controller.store().items().size());
    m_symbol->setSymbol(count > 0 ? QStringLiteral("tray.full") : QStringLiteral("tray"));
    m_count->setText(count > 0 ? QString::number(count) : QString());
    m_count->setVisible(count > 0);
    m_more->setVisible(count > 0);
    const bool pinned = m_controller.isPinnedOpen();
    m_pin->setSymbol(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    m_pin->setToolTip(pinned ? QStringLiteral("Let the shelf hide by itself")
                             : QStringLiteral("Keep the shelf open"));
    m_middle->setCurrentIndex(count > 0 ? 1 : 0);
    m_footer->setText(footerText());
    m_dropZone->update();
    update();
}

QStringList ShelfView::moreMenuTitles() const {
    const QString word =
        m_controller.selection().empty() ? QStringLiteral("All") : QStringLiteral("Selected");
    QStringList titles{QStringLiteral("Quick Look ") + word,
                       QStringLiteral("Show ") + word + QStringLiteral(" in Files"),
                       QStringLiteral("Copy ") + word, QStringLiteral("Select All")};
    if (!m_controller.selection().empty()) titles << QStringLiteral("Remove Selected");
    titles << QStringLiteral("Clear Shelf…") << QStringLiteral("Shelf Settings…");
    return titles;
}

void ShelfView::showMoreMenu() {
    QMenu menu;
    const std::set<QUuid> targets = m_controller.targetIDs();
    const QStringList titles = moreMenuTitles();
    ShelfController& c = m_controller;
    menu.addAction(titles[0], [&c, targets] { c.quickLook(targets); });
    menu.addAction(titles[1], [&c, targets] { c.reveal(targets); });
    menu.addAction(titles[2], [&c, targets] { c.copy(targets); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Select All"), [&c] { c.selectAll(); });
    if (!c.selection().empty())
        menu.addAction(QStringLiteral("Remove Selected"), [&c] { c.remove(c.selection()); });
    menu.addAction(QStringLiteral("Clear Shelf…"), [&c] { c.clearAll(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Shelf Settings…"), [&c] {
        c.hide(true);
        if (c.openSettings) c.openSettings();
    });
    menu.exec(m_more->mapToGlobal(QPoint(0, m_more->height())));
}

void ShelfView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    WindowGlass::paint(p, QRectF(rect()), 22, false, WindowGlass::Material::regular, Theme::isDark());
    if (m_controller.isDropTargeted()) {
        p.setPen(QPen(Theme::accent(), 2));
        p.drawPath(Theme::continuousRect(QRectF(rect()).adjusted(1, 1, -1, -1), 21));
    }
}

// --- panel -----------------------------------------------------------------------

ShelfPanel::ShelfPanel(ShelfController* controller)
    : FloatingPanel(QRect(0, 0, int(ShelfController::kWidth), int(controller->size().height()))),
      m_controller(controller) {
    setObjectName(QStringLiteral("shelfPanel"));
    setWindowTitle(QStringLiteral("Shelf"));
    setAcceptDrops(true);
    // Cut to its rounded glass where no compositor draws the clear corners.
    WindowShape::setOutline(this, WindowShape::roundedRect(this, 22));
    m_view = new ShelfView(*controller, this);
    setContent(m_view);
    QPointer<ShelfController> c(controller);
    onKey = [c](QKeyEvent* event) { return c && c->handleKey(event); };
    routeKeysFrom(this);
}

void ShelfPanel::mousePressEvent(QMouseEvent* event) {
    // The hand takes the panel where it is: a move under way would carry it off under the pointer.
    if (m_move) m_move->stop();
    FloatingPanel::mousePressEvent(event);
}

void ShelfPanel::animateFrame(const QRect& frame, int ms, QEasingCurve curve) {
    // Held by hand, the panel goes where the hand takes it; it steps aside when let go.
    if (isHeldByHand()) return;
    if (m_move) m_move->stop();
    if (ms <= 0) {
        setGeometry(frame);
        return;
    }
    auto* move = new QPropertyAnimation(this, "geometry", this);
    move->setDuration(ms);
    move->setEasingCurve(curve);
    move->setStartValue(geometry());
    move->setEndValue(frame);
    m_move = move;
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

QRect ShelfPanel::targetFrame() const {
    if (m_move && m_move->state() == QAbstractAnimation::Running) return m_move->endValue().toRect();
    return geometry();
}

void ShelfPanel::dragEnterEvent(QDragEnterEvent* event) {
    // The shelf's own tiles (any drag from this application) are never dropped back.
    if (event->source() || !m_controller) {
        event->ignore();
        return;
    }
    m_controller->dropEntered();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ShelfPanel::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() || !m_controller) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ShelfPanel::dragLeaveEvent(QDragLeaveEvent*) {
    if (m_controller) m_controller->dropExited();
}

void ShelfPanel::dropEvent(QDropEvent* event) {
    const bool taken = m_controller && !event->source() && m_controller->accept(*event->mimeData());
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    if (m_controller) m_controller->dropExited();
}

void ShelfPanel::enterEvent(QEnterEvent*) {
    if (m_controller) m_controller->pointerEntered();
}

void ShelfPanel::leaveEvent(QEvent*) {
    if (m_controller) m_controller->pointerExited();
}

}  // namespace quillmar
