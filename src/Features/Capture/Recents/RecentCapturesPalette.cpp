#include "Features/Capture/Recents/RecentCapturesPalette.h"
#include "Platform/WindowOpacity.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Design/EmptyState.h"
#include "Design/PressableButton.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/Pin/PinWindows.h"
#include "Features/Capture/Thumbnail/ThumbnailIconButton.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace quillmar {

namespace {

constexpr int kPaletteFadeInMs = 180;
constexpr int kPaletteFadeOutMs = 140;
constexpr int kColumns = 3;
constexpr int kDateHeight = 16;

}  // namespace

// --- RecentTile -------------------------------------------------------------

RecentTile::RecentTile(RecentCaptures& store, RecentCaptures::Entry entry, std::function<void()> close,
                       QWidget* parent)
    : DragSourceView(parent), m_store(store), m_entry(std::move(entry)), m_close(std::move(close)) {
    setFixedSize(sizeHint());
    setToolTip(m_entry.name);
    const QString path = m_entry.path;
    file = [path]() -> std::optional<QString> { return path; };
    onClick = [this] {
        const RecentCaptures::Entry e = m_entry;
        RecentCaptures& store = m_store;
        if (m_close) m_close();
        store.open(e);
    };
    QPointer<RecentTile> self(this);
    m_store.loadPoster(m_entry, this, [self](std::optional<QPixmap> poster) {
        if (!self || !poster) return;
        self->m_poster = poster;
        self->dragImage = poster;
        self->update();
    });
}

QSize RecentTile::sizeHint() const { return {previewSize.width(), previewSize.height() + 5 + kDateHeight}; }

void RecentTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF preview(QPointF(0, 0), QSizeF(previewSize));
    const QPainterPath shape = Theme::continuousRect(preview, 10);
    p.save();
    p.setClipPath(shape);
    p.fillRect(preview, Theme::primary(0.05));
    if (m_poster) {
        const QSizeF natural = QSizeF(m_poster->size()) / m_poster->devicePixelRatio();
        const QSizeF fitted = natural.scaled(preview.size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(preview.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                     *m_poster, QRectF(m_poster->rect()));
    }
    if (m_entry.isVideo) {
        const QRectF badge(preview.center() - QPointF(15, 15), QSizeF(30, 30));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.45 * 255)));
        p.drawEllipse(badge);
        Symbols::paint(p, badge, QStringLiteral("play.fill"), Qt::white, 13);
    }
    p.restore();
    if (m_hovering)
        p.setPen(QPen(Theme::accent(), 2));
    else
        p.setPen(QPen(Theme::primary(0.1), 0.5));
    p.setBrush(Qt::NoBrush);
    const double inset = m_hovering ? 1 : 0.25;
    p.drawPath(Theme::continuousRect(preview.adjusted(inset, inset, -inset, -inset), 10));

    p.setFont(Theme::rowSubtitle());
    p.setPen(Theme::secondaryLabel());
    const QRectF dateRect(0, previewSize.height() + 5, width(), kDateHeight);
    p.drawText(dateRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(Format::relative(m_entry.date), Qt::ElideRight, width()));
}

void RecentTile::enterEvent(QEnterEvent*) {
    m_hovering = true;
    update();
}

void RecentTile::leaveEvent(QEvent*) {
    m_hovering = false;
    update();
}

void RecentTile::fillMenu(QMenu& menu) {
    RecentCaptures* store = &m_store;
    const RecentCaptures::Entry e = m_entry;
    std::function<void()> close = m_close;
    addMenuAction(menu, tr("Copy"), QStringLiteral("doc.on.doc"), [store, e] { store->copy(e); });
    if (e.isVideo)
        addMenuAction(menu, tr("Trim and export"), QStringLiteral("scissors"), [store, e, close] {
            if (close) close();
            store->open(e);
        });
    else
        addMenuAction(menu, tr("Annotate"), QStringLiteral("pencil.tip.crop.circle"), [store, e, close] {
            if (close) close();
            store->open(e);
        });
    if (!e.isVideo)
        addMenuAction(menu, tr("Pin to screen"), QStringLiteral("pin"), [store, e, close] {
            if (close) close();
            store->pin(e);
        });
    menu.addSeparator();
    addMenuAction(menu, tr("Remove from recents"), QStringLiteral("minus.circle"),
                  [store, e] { store->remove(e.id); });
}

void RecentTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillMenu(menu);
    menu.exec(event->globalPos());
}

// --- RecentCapturesView -----------------------------------------------------

RecentCapturesView::RecentCapturesView(RecentCaptures& store, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_store(store), m_close(std::move(close)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* glass = new WindowGlass(22, false);
    outer->addWidget(glass);
    auto* column = new QVBoxLayout(glass);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(new TextLabel(tr("Recent captures"), Theme::font(15, QFont::DemiBold)));
    header->addStretch();
    auto* clear = new PressableButton(0.97, true, 10);
    clear->setText(tr("Clear"));
    clear->setLabelFont(Theme::caption());
    clear->setAction([this] { m_store.clear(); });
    m_clear = clear;
    header->addWidget(clear);
    column->addLayout(header);

    m_body = new QWidget;
    column->addWidget(m_body);
    auto* footer = new TextLabel(tr("Click to edit, drag into any app, or right-click for more."),
                                 Theme::rowSubtitle(), TextStyle::tertiary);
    column->addWidget(footer);

    connect(&m_store, &RecentCaptures::entriesChanged, this, &RecentCapturesView::rebuild);
    rebuild();
}

QList<RecentTile*> RecentCapturesView::tiles() const { return m_body->findChildren<RecentTile*>(); }

bool RecentCapturesView::showsEmptyState() const { return m_body->findChild<EmptyState*>() != nullptr; }

void RecentCapturesView::rebuild() {
    delete m_body->layout();
    for (QWidget* child : m_body->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    const auto& entries = m_store.entries();
    m_clear->setVisible(!entries.empty());
    if (entries.empty()) {
        auto* box = new QVBoxLayout(m_body);
        box->setContentsMargins(0, 0, 0, 0);
        auto* empty = new EmptyState(QStringLiteral("photo.on.rectangle.angled"), tr("No captures yet"),
                                     tr("Screenshots and recordings you take show up here."));
        empty->setFixedWidth(520);
        box->addWidget(empty);
    } else {
        auto* grid = new QGridLayout(m_body);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(12);
        for (size_t i = 0; i < entries.size(); ++i)
            grid->addWidget(new RecentTile(m_store, entries[i], m_close), int(i) / kColumns,
                            int(i) % kColumns, Qt::AlignCenter);
        // Three fixed columns, also with fewer entries.
        for (int c = 0; c < kColumns; ++c) grid->setColumnMinimumWidth(c, RecentTile::previewSize.width());
    }
    if (QWidget* top = window(); top && top != this) top->adjustSize();
}

void RecentCapturesView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (m_close) m_close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- RecentCapturesPalette --------------------------------------------------

RecentCapturesPalette& RecentCapturesPalette::shared() {
    static RecentCapturesPalette* palette = new RecentCapturesPalette(RecentCaptures::shared());
    return *palette;
}

RecentCapturesPalette::RecentCapturesPalette(RecentCaptures& store) : m_store(store) {}

bool RecentCapturesPalette::isVisible() const { return m_panel && m_panel->isVisible(); }

void RecentCapturesPalette::show() {
    if (!m_panel) {
        m_panel = new FloatingPanel(QRect(0, 0, 560, 420));
        m_panel->setWindowTitle(tr("Recent captures"));
        QPointer<RecentCapturesPalette> self(this);
        m_panel->onResignKey = [self] {
            if (self) self->close();
        };
    }
    if (m_view) m_view->deleteLater();
    QPointer<RecentCapturesPalette> self(this);
    m_view = new RecentCapturesView(
        m_store,
        [self] {
            if (self) self->close();
        },
        m_panel);
    m_view->show();
    const QSize size = m_view->sizeHint();
    m_view->setGeometry(QRect(QPoint(0, 0), size));

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect v = screen->availableGeometry();
        // Centred, raised above the middle by 8 % of the visible height.
        const int x = v.x() + v.width() / 2 - size.width() / 2;
        const int y = v.y() + v.height() / 2 - size.height() / 2 - int(std::lround(0.08 * v.height()));
        m_panel->setGeometry(QRect(QPoint(x, y), size));
    } else {
        m_panel->resize(size);
    }
    Platform::WindowOpacity::set(m_panel, 0);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    m_view->setFocus();
    CaptureChrome::add(m_panel);
    fadeWindow(m_panel, 1, kPaletteFadeInMs);
}

void RecentCapturesPalette::close() {
    if (!m_panel || !m_panel->isVisible()) return;
    CaptureChrome::remove(m_panel);
    QPointer<FloatingPanel> panel = m_panel;
    QPointer<RecentCapturesView> view = m_view;
    fadeWindow(m_panel, 0, kPaletteFadeOutMs, [panel, view] {
        if (panel) panel->hide();
        if (view) view->deleteLater();
    });
}

}  // namespace quillmar
