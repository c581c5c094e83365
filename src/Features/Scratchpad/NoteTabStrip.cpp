#include "Features/Scratchpad/ScratchpadViews.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>

namespace quillmar {
namespace {

/// One tab of the strip: a capsule with the title and, among several, a close button.
class NoteTab : public QWidget {
public:
    NoteTab(ScratchpadStore& store, const ScratchpadStore::Note& note, bool selected, bool closable,
            QWidget* parent)
        : QWidget(parent), m_store(store), m_note(note), m_selected(selected), m_closable(closable) {
        setObjectName(QStringLiteral("noteTab"));
        setAccessibleName(ScratchpadStore::Note::title(note.body));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(28);
        m_title = ScratchpadStore::Note::title(note.body);
        const QFont font = titleFont();
        const int titleWidth = std::min(150, QFontMetrics(font).horizontalAdvance(m_title) + 1);
        int width = 11 + titleWidth + (closable ? 6 + 16 + 5 : 11);
        if (note.pinned) width += 8 + 6;
        setFixedWidth(width);
        setToolTip(m_title);
    }

    bool isSelected() const { return m_selected; }
    const ScratchpadStore::Note& note() const { return m_note; }

protected:
    QFont titleFont() const { return Theme::font(12, m_selected ? QFont::DemiBold : QFont::Medium); }

    QRectF closeRect() const { return QRectF(width() - 5 - 16, (height() - 16) / 2.0, 16, 16); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse();
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = m_selected ? Theme::accent() : Theme::primary(hovered ? 0.06 : 0.0);
        if (m_selected) fill.setAlphaF(0.16f);
        p.fillPath(Theme::capsule(r), fill);
        if (m_selected) {
            QColor border = Theme::accent();
            border.setAlphaF(0.35f);
            p.setPen(QPen(border, 0.5));
            p.drawPath(Theme::capsule(r.adjusted(0.25, 0.25, -0.25, -0.25)));
        }
        double x = 11;
        if (m_note.pinned) {
            Symbols::paint(p, QRectF(x, 0, 8, height()), QStringLiteral("pin.fill"), Theme::secondaryLabel(),
                           8);
            x += 14;
        }
        p.setFont(titleFont());
        p.setPen(m_selected ? Theme::label() : Theme::secondaryLabel());
        const double titleRight = m_closable ? closeRect().left() - 6 : width() - 11;
        const QRectF titleRect(x, 0, titleRight - x, height());
        p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(m_title, Qt::ElideRight, int(titleRect.width())));
        if (m_closable && (hovered || m_selected)) {
            if (hovered) {
                p.setPen(Qt::NoPen);
                p.setBrush(Theme::primary(0.08));
                p.drawEllipse(closeRect());
            }
            Symbols::paint(p, closeRect(), QStringLiteral("xmark"), Theme::secondaryLabel(), 8);
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
        const QUuid id = m_note.id;
        ScratchpadStore& store = m_store;
        if (m_closable && closeRect().contains(event->position()))
            QMetaObject::invokeMethod(
                &store, [&store, id] { store.closeTab(id); }, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(
                &store, [&store, id] { store.open(id); }, Qt::QueuedConnection);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu(this);
        populateNoteMenu(&menu, m_store, m_note, window());
        menu.addSeparator();
        const QList<QUuid>& tabs = m_store.openTabs();
        const qsizetype index = tabs.indexOf(m_note.id);
        const QUuid id = m_note.id;
        ScratchpadStore& store = m_store;
        QAction* left = menu.addAction(QStringLiteral("Move left"), [&store, id] { store.moveTab(id, -1); });
        left->setEnabled(index > 0);
        QAction* right = menu.addAction(QStringLiteral("Move right"), [&store, id] { store.moveTab(id, 1); });
        right->setEnabled(index >= 0 && index < tabs.size() - 1);
        QAction* close = menu.addAction(QStringLiteral("Close tab"), [&store, id] { store.closeTab(id); });
        close->setEnabled(tabs.size() >= 2);
        menu.exec(event->globalPos());
    }

    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    ScratchpadStore& m_store;
    ScratchpadStore::Note m_note;
    QString m_title;
    bool m_selected;
    bool m_closable;
};

}  // namespace

// ---- Tab strip ---------------------------------------------------------------

NoteTabStrip::NoteTabStrip(ScratchpadStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("noteTabStrip"));
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(4);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(10, 6, 10, 6);
    m_rowLayout->setSpacing(4);
    m_scroll->setWidget(m_row);
    layout->addWidget(m_scroll, 1);
    auto* add =
        noteToolButton(QStringLiteral("plus"), QStringLiteral("New note"), QStringLiteral("New note"), this);
    add->setObjectName(QStringLiteral("newNoteTab"));
    add->setFixedSize(26, 26);
    connect(add, &QToolButton::clicked, this, [this] { m_store.add(QString()); });
    layout->addWidget(add);
    connect(&m_store, &ScratchpadStore::openTabsChanged, this, &NoteTabStrip::rebuild);
    connect(&m_store, &ScratchpadStore::selectionChanged, this, &NoteTabStrip::rebuild);
    connect(&m_store, &ScratchpadStore::notesChanged, this, &NoteTabStrip::rebuild);
    rebuild();
}

void NoteTabStrip::rebuild() {
    while (QLayoutItem* item = m_rowLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const QList<ScratchpadStore::Note> notes = m_store.tabNotes();
    QWidget* selectedTab = nullptr;
    for (const ScratchpadStore::Note& note : notes) {
        auto* tab = new NoteTab(m_store, note, note.id == m_store.selection(), notes.size() > 1, m_row);
        if (tab->isSelected()) selectedTab = tab;
        m_rowLayout->addWidget(tab);
    }
    m_rowLayout->addStretch(1);
    if (selectedTab) {
        QPointer<QWidget> target(selectedTab);
        QMetaObject::invokeMethod(
            this,
            [this, target] {
                if (target) m_scroll->ensureWidgetVisible(target, 10, 0);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace quillmar
