#include "Features/Scratchpad/ScratchpadViews.h"

#include "Core/Format.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmar {
namespace {

/// More of a note's second line than a row can ever show.
constexpr qsizetype kRowPreviewLength = 300;

/// One note row of the sidebar.
class NoteRow : public QWidget {
public:
    NoteRow(const ScratchpadStore::Note& note, const QString& snippet, const QString& query, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("noteRow"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(5);
        if (note.pinned) {
            auto* pin = new QLabel(this);
            pin->setPixmap(Symbols::pixmap(QStringLiteral("pin.fill"), 10, Theme::secondaryLabel(),
                                           devicePixelRatioF()));
            pin->setAccessibleName(QStringLiteral("Pinned"));
            top->addWidget(pin);
        }
        auto* title = new TextLabel(ScratchpadStore::Note::title(note.body), Theme::rowTitle(),
                                    TextStyle::primary, this);
        title->setObjectName(QStringLiteral("noteRowTitle"));
        top->addWidget(title, 1);
        layout->addLayout(top);
        auto* second = new QLabel(this);
        second->setObjectName(QStringLiteral("noteRowDetail"));
        second->setFont(Theme::rowSubtitle());
        second->setTextFormat(Qt::RichText);
        const QString grey = Theme::secondaryLabel().name(QColor::HexArgb);
        if (!snippet.isEmpty()) {
            second->setWordWrap(true);
            second->setText(
                QStringLiteral("<span style='color:%1'>%2</span>").arg(grey, highlighted(snippet, query)));
            second->setMaximumHeight(QFontMetrics(Theme::rowSubtitle()).lineSpacing() * 2 + 2);
        } else {
            QString text = Format::relative(ScratchpadStore::dateTime(note.updated));
            // The row shows one line: the start of a second line a megabyte long is all it
            // could show, and the label would lay out the whole of it at every rebuild.
            QString preview = note.preview().left(kRowPreviewLength);
            if (!preview.isEmpty() && preview.back().isHighSurrogate()) preview.chop(1);
            if (!preview.isEmpty()) text += QStringLiteral("  ") + Markdown::plainInline(preview);
            second->setText(
                QStringLiteral("<span style='color:%1'>%2</span>").arg(grey, text.toHtmlEscaped()));
        }
        layout->addWidget(second);
    }

    /// Every occurrence of every query word, case folded only, in the primary colour and semibold.
    static QString highlighted(const QString& text, const QString& query) {
        const QStringList words = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QList<bool> marked(text.size(), false);
        for (const QString& word : words) {
            qsizetype from = 0;
            while (true) {
                const qsizetype at = text.indexOf(word, from, Qt::CaseInsensitive);
                if (at < 0) break;
                for (qsizetype k = at; k < at + word.size(); ++k) marked[k] = true;
                from = at + word.size();
            }
        }
        QString out;
        const QString primary = Theme::label().name(QColor::HexArgb);
        for (qsizetype i = 0; i < text.size();) {
            qsizetype j = i;
            while (j < text.size() && marked[j] == marked[i]) ++j;
            const QString piece = text.mid(i, j - i).toHtmlEscaped();
            out += marked[i] ? QStringLiteral("<b style='color:%1'>%2</b>").arg(primary, piece) : piece;
            i = j;
        }
        return out;
    }
};

}  // namespace

// ---- Sidebar -----------------------------------------------------------------

NoteSidebar::NoteSidebar(ScratchpadStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("noteSidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("noteSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search notes"));
    m_search->setClearButtonEnabled(true);
    top->addWidget(m_search, 1);
    auto* add = noteToolButton(QStringLiteral("square.and.pencil"), QStringLiteral("New note"),
                               QStringLiteral("New note"), this);
    add->setObjectName(QStringLiteral("newNote"));
    add->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    connect(add, &QToolButton::clicked, this, [this] { m_store.add(QString()); });
    top->addWidget(add);
    column->addLayout(top);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("noteList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_rebuild.setSingleShot(true);
    m_rebuild.setInterval(0);
    connect(&m_rebuild, &QTimer::timeout, this, &NoteSidebar::rebuild);
    // The rows draw their own text, so the selection is a light tint rather than the palette's strong one.
    // The headers and rows take their colours when they are made: a new appearance makes them again.
    auto tintSelection = [this] {
        if (m_list->count()) m_rebuild.start();
        QColor tint = Theme::accent();
        tint.setAlphaF(0.18f);
        m_list->setStyleSheet(
            QStringLiteral("QListWidget { background: transparent; } "
                           "QListWidget::item:selected { background: %1; border-radius: 6px; }")
                .arg(tint.name(QColor::HexArgb)));
    };
    followAppearance(this, tintSelection);
    column->addWidget(m_list, 1);
    connect(m_search, &QLineEdit::textChanged, &m_rebuild, qOverload<>(&QTimer::start));
    connect(&m_store, &ScratchpadStore::notesChanged, &m_rebuild, qOverload<>(&QTimer::start));
    connect(&m_store, &ScratchpadStore::selectionChanged, &m_rebuild, qOverload<>(&QTimer::start));
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QUuid id = item->data(Qt::UserRole).toUuid();
        if (!id.isNull()) m_store.open(id);
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_list->itemAt(at);
        const auto note = item ? m_store.note(item->data(Qt::UserRole).toUuid()) : std::nullopt;
        if (!note) return;
        QMenu menu(this);
        populateNoteMenu(&menu, m_store, *note, window());
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    rebuild();
}

void NoteSidebar::rebuild() {
    const int scroll = m_list->verticalScrollBar()->value();
    m_list->clear();
    auto header = [this](const QString& text) {
        auto* item = new QListWidgetItem(text, m_list);
        item->setFlags(Qt::NoItemFlags);
        item->setFont(Theme::font(11, QFont::DemiBold));
        item->setForeground(Theme::secondaryLabel());
    };
    auto row = [this](const ScratchpadStore::Note& note, const QString& snippet, const QString& query) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, note.id);
        auto* widget = new NoteRow(note, snippet, query, m_list);
        item->setSizeHint(QSize(0, widget->sizeHint().height() + 4));
        m_list->setItemWidget(item, widget);
        if (note.id == m_store.selection()) item->setSelected(true);
    };
    const QString query = m_search->text();
    const QList<ScratchpadStore::Note> sorted = m_store.sortedNotes();
    if (Markdown::trimBlanks(query).isEmpty()) {
        const bool anyPinned =
            std::any_of(sorted.begin(), sorted.end(), [](const auto& n) { return n.pinned; });
        if (anyPinned) {
            header(QStringLiteral("Pinned"));
            for (const auto& note : sorted)
                if (note.pinned) row(note, {}, {});
        }
        header(anyPinned ? QStringLiteral("Other notes") : QStringLiteral("Notes"));
        for (const auto& note : sorted)
            if (!note.pinned) row(note, {}, {});
    } else {
        const auto results = ScratchpadStore::search(query, sorted);
        if (results.isEmpty()) {
            auto* item =
                new QListWidgetItem(QStringLiteral("No notes match “") + query + QStringLiteral("”"), m_list);
            item->setFlags(Qt::NoItemFlags);
            item->setFont(Theme::rowSubtitle());
            item->setForeground(Theme::secondaryLabel());
        } else {
            header(results.size() == 1 ? QStringLiteral("1 note")
                                       : QStringLiteral("%1 notes").arg(results.size()));
            for (const auto& result : results)
                if (const auto note = m_store.note(result.id)) row(*note, result.snippet, query);
        }
    }
    m_list->verticalScrollBar()->setValue(scroll);
}

}  // namespace quillmar
