#include "Features/Scratchpad/ScratchpadViews.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/EmptyState.h"
#include "Design/SectionHeader.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Scratchpad/NoteEditor.h"
#include "Features/Scratchpad/QuickNote.h"
#include "Features/Scratchpad/ScratchpadExport.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {
namespace {

using Layout = ToolsSettings::NoteLayout;

QToolButton* toolButton(const QString& symbol, const QString& text, const QString& help, QWidget* parent,
                        bool showText = false) {
    auto* button = new QToolButton(parent);
    button->setIcon(Symbols::icon(symbol, 16, Theme::label()));
    button->setText(text);
    button->setToolTip(help);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    button->setToolButtonStyle(showText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QString formatSymbol(NoteFormat format) {
    switch (format) {
        case NoteFormat::bold: return QStringLiteral("bold");
        case NoteFormat::italic: return QStringLiteral("italic");
        case NoteFormat::task: return QStringLiteral("checklist");
        case NoteFormat::heading: return QStringLiteral("textformat.size");
        case NoteFormat::strikethrough: return QStringLiteral("strikethrough");
        case NoteFormat::code: return QStringLiteral("chevron.left.forwardslash.chevron.right");
        case NoteFormat::bullet: return QStringLiteral("list.bullet");
        case NoteFormat::numbered: return QStringLiteral("list.number");
        case NoteFormat::quote: return QStringLiteral("text.quote");
        case NoteFormat::link: return QStringLiteral("link");
    }
    return {};
}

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
            const QString preview = note.preview();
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

// ---- Shared pieces -----------------------------------------------------------

QString wordCountText(int words) {
    return words == 1 ? QStringLiteral("1 word") : QString::number(words) + QStringLiteral(" words");
}

MarkdownStyle noteStyle() {
    MarkdownStyle style;
    style.fontSize = ToolsSettings::shared().noteFontSize.get() + 1;
    style.primary = Theme::label();
    style.secondary = Theme::secondaryLabel();
    style.codeFill = Theme::primary(0.06);
    style.ruleColor = Theme::primary(0.12);
    style.spacing = 10;
    style.accent = Theme::accent();
    return style;
}

void copyNoteText(const ScratchpadStore::Note& note) {
    if (const auto& pasteboard = Platform::services().pasteboard) pasteboard->setString(note.body);
    HUD::show(QStringLiteral("Note copied"), QStringLiteral("doc.on.doc"));
}

void deleteNote(const ScratchpadStore::Note& note, ScratchpadStore& store) {
    if (!note.body.trimmed().isEmpty()) {
        const QString title =
            QStringLiteral("Delete “") + ScratchpadStore::Note::title(note.body) + QStringLiteral("”?");
        if (!confirmDestructive(title, QStringLiteral("This note will be deleted. You can't undo this."),
                                QStringLiteral("Delete")))
            return;
    }
    store.remove(note.id);
}

void populateNoteMenu(QMenu* menu, ScratchpadStore& store, const ScratchpadStore::Note& note,
                      QWidget* window) {
    const QUuid id = note.id;
    QPointer<ScratchpadStore> guard(&store);
    menu->addAction(note.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), [guard, id] {
        if (guard) guard->togglePin(id);
    });
    menu->addAction(QStringLiteral("Open in quick note"), [id] { QuickNoteController::shared().show(id); });
    menu->addSeparator();
    QMenu* exportMenu = menu->addMenu(QStringLiteral("Export as"));
    QPointer<QWidget> anchor(window);
    using F = ScratchpadExport::Format;
    for (const auto& [label, format] :
         {std::pair{QStringLiteral("Markdown"), F::markdown},
          std::pair{QStringLiteral("Plain text"), F::plainText}, std::pair{QStringLiteral("PDF"), F::pdf}})
        exportMenu->addAction(
            label, [note, format = format, anchor] { ScratchpadExport::exportNote(note, format, anchor); });
    QAction* copy = menu->addAction(QStringLiteral("Copy text"), [note] { copyNoteText(note); });
    copy->setEnabled(!note.body.isEmpty());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete…"), [guard, note] {
        if (guard) deleteNote(note, *guard);
    });
}

// ---- Preview -----------------------------------------------------------------

MarkdownPreviewView::MarkdownPreviewView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("markdownPreview"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    setViewportMargins(22, 18, 22, 18);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownPreviewView::follow);
    confirmOpen = [this](const QString& url) {
        return QMessageBox::question(
                   this, QStringLiteral("Open this link?"),
                   QStringLiteral("The note links to “%1”, which is not a web or mail address. Open it?")
                       .arg(url),
                   QMessageBox::Open | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Open;
    };
}

void MarkdownPreviewView::show(const QList<Markdown::Block>& blocks, const MarkdownStyle& style,
                               bool tasksEnabled) {
    m_blocks = blocks;
    const int scroll = verticalScrollBar()->value();
    MarkdownPreview::render(*document(), blocks, style, tasksEnabled);
    verticalScrollBar()->setValue(scroll);
}

void MarkdownPreviewView::follow(const QUrl& url) {
    const QString href = url.toString();
    if (const int line = MarkdownPreview::taskLine(href); line >= 0) {
        Q_EMIT taskToggled(line);
        return;
    }
    if (Markdown::opensWithoutAsking(href) || (confirmOpen && confirmOpen(href)))
        if (const auto& workspace = Platform::services().workspace) workspace->openURL(url);
}

// ---- Content -----------------------------------------------------------------

NoteContent::NoteContent(ScratchpadStore& store, NoteEditorController& controller, QUuid noteID,
                         Layout layout, bool autofocus, QWidget* parent)
    : QWidget(parent), m_store(store), m_controller(controller), m_noteID(noteID), m_layout(layout) {
    setObjectName(QStringLiteral("noteContent"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_editor = new NoteTextEditor(this);
    m_editor->setMinimumWidth(200);
    m_editor->document()->setDocumentMargin(0);
    m_editor->setInset(18, 14);
    m_editor->setNoteText(latestText());
    row->addWidget(m_editor, 1);
    m_divider = new QWidget(this);
    m_divider->setFixedWidth(1);
    m_divider->setAutoFillBackground(true);
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, Theme::separator());
    m_divider->setPalette(dividerPalette);
    row->addWidget(m_divider);
    m_previewStack = new QStackedWidget(this);
    m_previewStack->setMinimumWidth(200);
    m_preview = new MarkdownPreviewView(m_previewStack);
    m_emptyPreview =
        new EmptyState(QStringLiteral("eye"), QStringLiteral("Nothing to preview"),
                       QStringLiteral("Write some Markdown and it shows up here."), m_previewStack);
    m_emptyPreview->setObjectName(QStringLiteral("nothingToPreview"));
    m_previewStack->addWidget(m_preview);
    m_previewStack->addWidget(m_emptyPreview);
    row->addWidget(m_previewStack, 1);

    m_controller.textView = m_editor;
    QPointer<ScratchpadStore> guard(&m_store);
    const QUuid id = m_noteID;
    m_controller.fallback = [guard, id](const QString& text) {
        if (guard) guard->update(id, text);
    };
    connect(m_editor, &NoteTextEditor::noteEdited, this,
            [this](const QString& text) { m_store.update(m_noteID, text); });
    connect(&m_store, &ScratchpadStore::notesChanged, this, [this] {
        m_editor->setNoteText(latestText());
        showPreviewState();
        m_refresh.start();
    });
    connect(m_preview, &MarkdownPreviewView::taskToggled, this,
            [this](int line) { m_controller.toggleTask(line, latestText()); });

    m_refresh.setSingleShot(true);
    m_refresh.setInterval(120);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (m_layout != Layout::edit) refreshNow();
    });
    connect(&ToolsSettings::shared().noteFontSize, &SettingSignals::changed, this,
            &NoteContent::applySettings);
    connect(&ToolsSettings::shared().noteMonospaced, &SettingSignals::changed, this,
            &NoteContent::applySettings);
    connect(&ToolsSettings::shared().noteSpellCheck, &SettingSignals::changed, this,
            &NoteContent::applySettings);
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, [this] { refreshNow(); });
    applySettings();
    refreshNow();
    setNoteLayout(layout);
    if (autofocus && layout != Layout::preview) {
        QPointer<NoteTextEditor> editor(m_editor);
        QMetaObject::invokeMethod(
            this,
            [editor] {
                if (editor && editor->window()) editor->setFocus();
            },
            Qt::QueuedConnection);
    }
}

QString NoteContent::latestText() const {
    const auto note = m_store.note(m_noteID);
    return note ? note->body : QString();
}

void NoteContent::applySettings() {
    ToolsSettings& settings = ToolsSettings::shared();
    m_editor->setNoteFont(settings.noteFontSize.get(), settings.noteMonospaced.get());
    m_editor->setSpellCheck(settings.noteSpellCheck.get());
    refreshNow();
}

void NoteContent::showPreviewState() {
    const bool blank = latestText().trimmed().isEmpty();
    m_previewStack->setCurrentWidget(blank ? static_cast<QWidget*>(m_emptyPreview) : m_preview);
}

void NoteContent::refreshNow() {
    m_previewText = latestText();
    m_preview->show(Markdown::blocks(m_previewText), noteStyle(), true);
    showPreviewState();
}

void NoteContent::setNoteLayout(Layout layout) {
    const bool parse = layout != Layout::edit && layout != m_layout;
    m_layout = layout;
    m_editor->setVisible(layout != Layout::preview);
    m_divider->setVisible(layout == Layout::split);
    m_previewStack->setVisible(layout != Layout::edit);
    if (parse) refreshNow();
}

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
        toolButton(QStringLiteral("plus"), QStringLiteral("New note"), QStringLiteral("New note"), this);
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

// ---- Status bar --------------------------------------------------------------

NoteStatusBar::NoteStatusBar(ScratchpadStore& store, QUuid noteID, QWidget* parent)
    : QWidget(parent), m_store(store), m_noteID(noteID) {
    setObjectName(QStringLiteral("noteStatusBar"));
    setFixedHeight(26);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    const QFont font = Theme::font(11);
    m_words = new TextLabel({}, font, TextStyle::secondary, this);
    m_words->setObjectName(QStringLiteral("noteWords"));
    m_tasks = new TextLabel({}, font, TextStyle::secondary, this);
    m_tasks->setObjectName(QStringLiteral("noteTasks"));
    m_edited = new TextLabel({}, font, TextStyle::secondary, this);
    m_edited->setObjectName(QStringLiteral("noteEdited"));
    m_saveIcon = new QLabel(this);
    m_saveText = new TextLabel({}, font, TextStyle::secondary, this);
    m_saveText->setObjectName(QStringLiteral("noteSaveState"));
    row->addWidget(m_words);
    row->addWidget(m_tasks);
    row->addWidget(m_edited);
    row->addStretch(1);
    row->addWidget(m_saveIcon);
    row->addWidget(m_saveText);
    connect(&m_store, &ScratchpadStore::notesChanged, this, &NoteStatusBar::refresh);
    connect(&m_store, &ScratchpadStore::saveProblemChanged, this, &NoteStatusBar::refresh);
    auto* tick = new QTimer(this);  // "Edited just now" ages
    tick->start(30000);
    connect(tick, &QTimer::timeout, this, &NoteStatusBar::refresh);
    refresh();
}

void NoteStatusBar::setNoteID(QUuid id) {
    m_noteID = id;
    refresh();
}

void NoteStatusBar::refresh() {
    const auto note = m_store.note(m_noteID);
    m_words->setVisible(bool(note));
    m_edited->setVisible(bool(note));
    m_tasks->setVisible(false);
    if (note) {
        m_words->setText(wordCountText(note->wordCount()));
        const Markdown::TaskProgress progress = Markdown::taskProgress(note->body);
        if (progress.total >= 1) {
            m_tasks->setText(QStringLiteral("%1 of %2 done").arg(progress.done).arg(progress.total));
            m_tasks->setVisible(true);
        }
        m_edited->setText(QStringLiteral("Edited ") +
                          Format::relative(ScratchpadStore::dateTime(note->updated)).toLower());
    }
    if (const auto& problem = m_store.saveProblem()) {
        m_saveIcon->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12,
                                              Theme::orange(), devicePixelRatioF()));
        m_saveText->setText(*problem);
        m_saveText->setColor(Theme::orange());
        m_saveText->setToolTip(*problem);
    } else {
        m_saveIcon->setPixmap(Symbols::pixmap(QStringLiteral("checkmark.circle"), 12, Theme::secondaryLabel(),
                                              devicePixelRatioF()));
        m_saveText->setText(QStringLiteral("Saved"));
        m_saveText->setTextStyle(TextStyle::secondary);
        m_saveText->setToolTip({});
    }
}

// ---- Workspace ---------------------------------------------------------------

NoteWorkspace::NoteWorkspace(ScratchpadStore& store, QUuid noteID, QWidget* parent)
    : QWidget(parent), m_store(store), m_noteID(noteID), m_controller(new NoteEditorController(this)) {
    setObjectName(QStringLiteral("noteWorkspace"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The window's toolbar items for the shown note.
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("noteToolbar"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(4);
    m_formatting = new QWidget(toolbar);
    auto* formatRow = new QHBoxLayout(m_formatting);
    formatRow->setContentsMargins(0, 0, 0, 0);
    formatRow->setSpacing(2);
    for (NoteFormat format : {NoteFormat::bold, NoteFormat::italic, NoteFormat::task}) {
        const QString title = NoteFormatting::title(format);
        auto* button = toolButton(
            formatSymbol(format), title,
            title + QStringLiteral(" (Ctrl+%1)").arg(NoteFormatting::key(format)->toUpper()), m_formatting);
        button->setObjectName(QStringLiteral("format.") + NoteFormatting::rawValue(format));
        connect(button, &QToolButton::clicked, this, [this, format] { m_controller->apply(format); });
        auto* shortcut = new QShortcut(
            QKeySequence(QStringLiteral("Ctrl+") + NoteFormatting::key(format)->toUpper()), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, format] {
            if (m_formatting->isEnabled()) m_controller->apply(format);
        });
        formatRow->addWidget(button);
    }
    auto* more = toolButton(QStringLiteral("textformat"), QStringLiteral("More formatting"),
                            QStringLiteral("More formatting"), m_formatting);
    more->setObjectName(QStringLiteral("moreFormatting"));
    more->setPopupMode(QToolButton::InstantPopup);
    auto* moreMenu = new QMenu(more);
    for (NoteFormat format : {NoteFormat::heading, NoteFormat::strikethrough, NoteFormat::code,
                              NoteFormat::bullet, NoteFormat::numbered, NoteFormat::quote, NoteFormat::link})
        moreMenu->addAction(Symbols::icon(formatSymbol(format), 16, Theme::label()),
                            NoteFormatting::title(format), [this, format] { m_controller->apply(format); });
    more->setMenu(moreMenu);
    formatRow->addWidget(more);
    bar->addWidget(m_formatting);
    bar->addSpacing(10);

    auto* layoutPicker = new QWidget(toolbar);
    layoutPicker->setObjectName(QStringLiteral("layoutPicker"));
    layoutPicker->setToolTip(QStringLiteral("Edit, side by side or preview"));
    auto* pickerRow = new QHBoxLayout(layoutPicker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    const std::tuple<Layout, QString, QString> options[] = {
        {Layout::edit, QStringLiteral("Edit"), QStringLiteral("square.and.pencil")},
        {Layout::split, QStringLiteral("Side by side"), QStringLiteral("rectangle.split.2x1")},
        {Layout::preview, QStringLiteral("Preview"), QStringLiteral("eye")}};
    int number = 1;
    for (const auto& [layout, label, symbol] : options) {
        auto* button = toolButton(symbol, label, label, layoutPicker);
        button->setObjectName(QStringLiteral("layout.") + ToolsSettings::rawValue(layout));
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, this, [this, layout = layout] { setLayout(layout); });
        pickerRow->addWidget(button);
        m_layoutButtons.append(button);
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(number++)), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, layout = layout] { setLayout(layout); });
    }
    bar->addWidget(layoutPicker);
    bar->addStretch(1);

    m_pin = toolButton(QStringLiteral("pin"), QStringLiteral("Pin"), QStringLiteral("Pin note to the top"),
                       toolbar);
    m_pin->setObjectName(QStringLiteral("pinNote"));
    connect(m_pin, &QToolButton::clicked, this, [this] { m_store.togglePin(m_noteID); });
    bar->addWidget(m_pin);
    m_export = toolButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export"),
                          QStringLiteral("Export or copy this note"), toolbar);
    m_export->setObjectName(QStringLiteral("exportNote"));
    m_export->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(m_export);
    using F = ScratchpadExport::Format;
    for (const auto& [label, symbol, format] :
         {std::tuple{QStringLiteral("Markdown"), QStringLiteral("number"), F::markdown},
          std::tuple{QStringLiteral("Plain text"), QStringLiteral("doc.plaintext"), F::plainText},
          std::tuple{QStringLiteral("PDF"), QStringLiteral("doc.richtext"), F::pdf}})
        exportMenu->addAction(Symbols::icon(symbol, 16, Theme::label()), label, [this, format = format] {
            if (const auto note = m_store.note(m_noteID))
                ScratchpadExport::exportNote(*note, format, window());
        });
    exportMenu->addSeparator();
    exportMenu->addAction(QStringLiteral("Copy text"), [this] {
        if (const auto note = m_store.note(m_noteID)) copyNoteText(*note);
    });
    m_export->setMenu(exportMenu);
    bar->addWidget(m_export);
    auto* quick = toolButton(QStringLiteral("macwindow.on.rectangle"), QStringLiteral("Quick note"),
                             QStringLiteral("Open in a small window that stays on top"), toolbar);
    quick->setObjectName(QStringLiteral("openQuickNote"));
    connect(quick, &QToolButton::clicked, this, [this] { QuickNoteController::shared().show(m_noteID); });
    bar->addWidget(quick);
    column->addWidget(toolbar);
    column->addWidget(new Hairline(0, this));

    m_tabs = new NoteTabStrip(m_store, this);
    column->addWidget(m_tabs);
    column->addWidget(new Hairline(0, this));
    m_contentHost = new QWidget(this);
    auto* hostLayout = new QVBoxLayout(m_contentHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentHost, 1);
    column->addWidget(new Hairline(0, this));
    m_status = new NoteStatusBar(m_store, m_noteID, this);
    column->addWidget(m_status);

    auto* closeTab = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+W")), this);
    closeTab->setContext(Qt::WidgetWithChildrenShortcut);
    connect(closeTab, &QShortcut::activated, this, [this] { m_store.closeTab(m_noteID); });

    connect(&m_store, &ScratchpadStore::notesChanged, this, &NoteWorkspace::refreshToolbar);
    connect(&ToolsSettings::shared().noteLayoutRaw, &SettingSignals::changed, this,
            &NoteWorkspace::followLayout);
    setNoteID(noteID);
}

void NoteWorkspace::setNoteID(QUuid id) {
    if (m_content && id == m_noteID) return;
    m_noteID = id;
    delete m_content;
    m_content = new NoteContent(m_store, *m_controller, id, ToolsSettings::shared().noteLayout(), true,
                                m_contentHost);
    m_contentHost->layout()->addWidget(m_content);
    m_status->setNoteID(id);
    followLayout();
}

void NoteWorkspace::setLayout(Layout layout) {
    ToolsSettings::shared().setNoteLayout(layout);
    followLayout();
    if (layout != Layout::preview) {
        QPointer<NoteEditorController> controller(m_controller);
        QMetaObject::invokeMethod(
            this,
            [controller] {
                if (controller && controller->textView && controller->textView->window())
                    controller->textView->setFocus();
            },
            Qt::QueuedConnection);
    }
}

void NoteWorkspace::followLayout() {
    const Layout layout = ToolsSettings::shared().noteLayout();
    if (m_content) m_content->setNoteLayout(layout);
    for (QToolButton* button : m_layoutButtons)
        button->setChecked(button->objectName() ==
                           QStringLiteral("layout.") + ToolsSettings::rawValue(layout));
    m_formatting->setEnabled(layout != Layout::preview);
    refreshToolbar();
}

void NoteWorkspace::refreshToolbar() {
    const auto note = m_store.note(m_noteID);
    m_pin->setVisible(bool(note));
    m_export->setVisible(bool(note));
    if (!note) return;
    m_pin->setText(note->pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    m_pin->setToolTip(note->pinned ? QStringLiteral("Unpin note") : QStringLiteral("Pin note to the top"));
    m_pin->setIcon(
        Symbols::icon(note->pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), 16, Theme::label()));
    m_export->setEnabled(!note->body.isEmpty());
}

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
    auto* add = toolButton(QStringLiteral("square.and.pencil"), QStringLiteral("New note"),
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
    // The rows draw their own text, so the selection is a light tint rather than the palette's strong one.
    auto tintSelection = [this] {
        QColor tint = Theme::accent();
        tint.setAlphaF(0.18f);
        m_list->setStyleSheet(
            QStringLiteral("QListWidget { background: transparent; } "
                           "QListWidget::item:selected { background: %1; border-radius: 6px; }")
                .arg(tint.name(QColor::HexArgb)));
    };
    tintSelection();
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, tintSelection);
    column->addWidget(m_list, 1);
    m_rebuild.setSingleShot(true);
    m_rebuild.setInterval(0);
    connect(&m_rebuild, &QTimer::timeout, this, &NoteSidebar::rebuild);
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

// ---- Root --------------------------------------------------------------------

ScratchpadView::ScratchpadView(ScratchpadStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("scratchpadView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_sidebar = new NoteSidebar(store, split);
    m_sidebar->setMinimumWidth(190);
    m_sidebar->setMaximumWidth(300);
    m_detail = new QStackedWidget(split);
    m_empty = new EmptyState(QStringLiteral("note.text"), QStringLiteral("No note open"),
                             QStringLiteral("Pick a note in the sidebar or make a new one."), m_detail);
    m_detail->addWidget(m_empty);
    split->addWidget(m_sidebar);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 640});
    layout->addWidget(split);
    connect(&m_store, &ScratchpadStore::selectionChanged, this, &ScratchpadView::follow);
    connect(&m_store, &ScratchpadStore::notesChanged, this, &ScratchpadView::follow);
    follow();
}

void ScratchpadView::follow() {
    const auto note = m_store.selected();
    if (window()) {
        const QString subtitle = note ? ScratchpadStore::Note::title(note->body) : QString();
        window()->setWindowTitle(subtitle.isEmpty() ? QStringLiteral("Scratchpad")
                                                    : QStringLiteral("Scratchpad — ") + subtitle);
    }
    if (!note) {
        m_detail->setCurrentWidget(m_empty);
        return;
    }
    if (!m_workspace) {
        m_workspace = new NoteWorkspace(m_store, note->id, m_detail);
        m_detail->addWidget(m_workspace);
    } else {
        m_workspace->setNoteID(note->id);
    }
    m_detail->setCurrentWidget(m_workspace);
}

}  // namespace quillmar
