#include "Features/Scratchpad/ScratchpadViews.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/ConfirmationDialog.h"
#include "Design/EmptyState.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Scratchpad/NoteEditor.h"
#include "Features/Scratchpad/QuickNote.h"
#include "Features/Scratchpad/ScratchpadExport.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace quillmar {
namespace {

using Layout = ToolsSettings::NoteLayout;

/// A note this long takes the preview a noticeable moment to lay out: its pending save is
/// started first.
constexpr qsizetype kLongNote = 64 * 1024;
/// The preview writes this much of a note's text before it shows (many screens of it), and
/// as much again at each turn of the event loop after that: a megabyte written and laid out in
/// one go kept the main thread for seconds.
constexpr qsizetype kPreviewPart = 16 * 1024;

/// The characters a block brings to the preview, about.
qsizetype textSize(const Markdown::Block& block) {
    qsizetype size = block.text.size() + block.item.text.size() + 1;
    for (const QStringList& row : block.rows)
        for (const QString& cell : row) size += cell.size() + 1;
    return size;
}

}  // namespace

// ---- Shared pieces -----------------------------------------------------------

QToolButton* noteToolButton(const QString& symbol, const QString& text, const QString& help, QWidget* parent,
                            bool showText) {
    auto* button = new QToolButton(parent);
    Symbols::setIcon(button, symbol, 16);
    button->setText(text);
    button->setToolTip(help);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    button->setToolButtonStyle(showText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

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
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; padding: 0; }"));
    setViewportMargins(22, 18, 22, 18);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownPreviewView::follow);
    m_writeRest.setSingleShot(true);
    m_writeRest.setInterval(0);
    // Written only while shown: at the width it is shown at, and not at all while the editor
    // alone is shown.
    connect(&m_writeRest, &QTimer::timeout, this, [this] {
        if (!isVisible()) return;
        writePart();
        if (!isComplete()) m_writeRest.start();
    });
    // The reader's own scrolling ends the wait for the place the text had before.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_wantedScroll = -1; });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MarkdownPreviewView::followWantedScroll);
    confirmOpen = [this](const QString& url) {
        // Another program opens it: Return keeps the safe answer.
        ConfirmationDialog ask(
            ConfirmationDialog::Symbol::question, QStringLiteral("Open this link?"),
            QStringLiteral("The note links to “%1”, which is not a web or mail address. Open it?").arg(url),
            {{QStringLiteral("Open"), ConfirmationDialog::Role::plain},
             {QStringLiteral("Cancel"), ConfirmationDialog::Role::cancel}},
            this);
        return ask.ask();
    };
}

void MarkdownPreviewView::show(const QList<Markdown::Block>& blocks, const MarkdownStyle& style,
                               bool tasksEnabled, QTextOption::WrapMode wrap) {
    m_blocks = blocks;
    const int scroll = m_wantedScroll >= 0 ? m_wantedScroll : verticalScrollBar()->value();
    // The old text leaves first, so that it is never laid out again (in a new wrapping, a long
    // run wrapped at words costs the square of its length); the new one is written into the
    // shown document a part at a time, each part laid out once, at the view's width and in
    // its final fonts.
    m_writer.reset();
    QPointer<QTextDocument> old = document();
    auto* fresh = new QTextDocument(this);
    fresh->setUndoRedoEnabled(false);
    fresh->setDefaultFont(old->defaultFont());
    QTextOption option = old->defaultTextOption();
    option.setWrapMode(wrap);
    fresh->setDefaultTextOption(option);
    setDocument(fresh);
    if (old && old->parent() == this) delete old;
    if (wordWrapMode() != wrap) setWordWrapMode(wrap);
    m_writer = std::make_unique<MarkdownPreview::Writer>(*fresh, style, tasksEnabled);
    m_written = 0;
    writePart();
    // Where the reader was is written at once (a preview shown beside the editor follows each
    // edit); the scroll bar goes there as soon as the text reaches it.
    m_wantedScroll = -1;
    if (scroll > 0) {
        while (m_written < m_blocks.size() &&
               fresh->documentLayout()->documentSize().height() < scroll + 2 * viewport()->height())
            writePart();
        m_wantedScroll = scroll;
        followWantedScroll();
    }
    if (m_written < m_blocks.size()) m_writeRest.start();
}

void MarkdownPreviewView::showEvent(QShowEvent* event) {
    QTextBrowser::showEvent(event);
    if (!isComplete()) m_writeRest.start();
}

bool MarkdownPreviewView::isComplete() const { return m_written >= m_blocks.size(); }

void MarkdownPreviewView::writePart() {
    if (!m_writer) return;
    const qsizetype from = m_written;
    qsizetype size = 0;
    while (m_written < m_blocks.size() && (size < kPreviewPart || m_written == from))
        size += textSize(m_blocks[m_written++]);
    m_writer->write(m_blocks, from, m_written);
    if (m_written >= m_blocks.size()) {
        m_writer.reset();
        Q_EMIT completed();
    }
}

void MarkdownPreviewView::followWantedScroll() {
    if (m_wantedScroll < 0) return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::min(m_wantedScroll, bar->maximum()));
    if (bar->value() == m_wantedScroll || isComplete()) m_wantedScroll = -1;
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
    // Font first: the text is laid out once, with it, when the editor is shown.
    m_editor->setNoteFont(ToolsSettings::shared().noteFontSize.get(),
                          ToolsSettings::shared().noteMonospaced.get());
    m_editor->setSpellCheck(ToolsSettings::shared().noteSpellCheck.get());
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
    connect(m_editor, &NoteTextEditor::noteEdited, this, [this](const QString& text) {
        // The editor holds this text already: it is not read back and compared.
        m_storingEdit = true;
        m_store.update(m_noteID, text);
        m_storingEdit = false;
    });
    connect(&m_store, &ScratchpadStore::notesChanged, this, [this] {
        if (!m_storingEdit) m_editor->setNoteText(latestText());
        showPreviewState();
        m_refresh.start();
    });
    connect(m_preview, &MarkdownPreviewView::taskToggled, this,
            [this](int line) { m_controller.toggleTask(line, latestText()); });

    m_refresh.setSingleShot(true);
    m_refresh.setInterval(120);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (m_layout == Layout::edit) return;
        // The edit goes to disk before the preview of a long note keeps the main thread busy,
        // so that a quit or a crash in that moment does not lose it.
        if (latestText().size() >= kLongNote) m_store.startPendingSave();
        refreshNow();
    });
    connect(&ToolsSettings::shared().noteFontSize, &SettingSignals::changed, this,
            &NoteContent::applySettings);
    connect(&ToolsSettings::shared().noteMonospaced, &SettingSignals::changed, this,
            &NoteContent::applySettings);
    connect(&ToolsSettings::shared().noteSpellCheck, &SettingSignals::changed, this,
            &NoteContent::applySettings);
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, [this] { refreshNow(); });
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
    const QString text = latestText();
    const bool blank = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    m_previewStack->setCurrentWidget(blank ? static_cast<QWidget*>(m_emptyPreview) : m_preview);
}

void NoteContent::refreshNow() {
    m_previewText = latestText();
    // As in the editor: a run too long to wrap at words wraps anywhere, without the font's
    // optional shaping, set before the new text is laid out.
    const bool longRun = hasRunTooLongToWrapAtWords(m_previewText);
    MarkdownStyle style = noteStyle();
    style.shapes = !longRun;
    m_preview->show(Markdown::blocks(m_previewText), style, true,
                    longRun ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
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
        const ScratchpadStore::Counts counts = m_store.counts(note->id);
        m_words->setText(wordCountText(counts.words));
        const Markdown::TaskProgress& progress = counts.tasks;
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

void ScratchpadView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Made before it had a window, the view titles that window once it is placed and shown.
    updateTitle();
}

void ScratchpadView::updateTitle() {
    const auto note = m_store.selected();
    const QString subtitle = note ? ScratchpadStore::Note::title(note->body) : QString();
    window()->setWindowTitle(subtitle.isEmpty() ? QStringLiteral("Scratchpad")
                                                : QStringLiteral("Scratchpad — ") + subtitle);
}

void ScratchpadView::follow() {
    const auto note = m_store.selected();
    updateTitle();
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
