#pragma once

#include "Features/Scratchpad/Markdown.h"
#include "Features/Scratchpad/MarkdownStyle.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Tools/ToolsSettings.h"

#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QLineEdit;
class QListWidget;
class QMenu;
class QScrollArea;
class QHBoxLayout;
class QStackedWidget;
class QToolButton;
class QLabel;

namespace quillmar {

class EmptyState;
class NoteEditorController;
class NoteTextEditor;
class TextLabel;

/// A rendered note. Clicking a task box reports its line; links open only for
/// http, https and mailto without asking.
class MarkdownPreviewView : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownPreviewView(QWidget* parent = nullptr);
    /// Shows `blocks` in place of what it showed, wrapped as `wrap` says.
    void show(const QList<Markdown::Block>& blocks, const MarkdownStyle& style, bool tasksEnabled,
              QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QList<Markdown::Block>& blocks() const { return m_blocks; }
    /// Whether every block is written (a long note is written a part at a time after it shows).
    bool isComplete() const;
    /// The space around the text (the window's preview is inset; the island's is not).
    void setInset(int horizontal, int vertical) {
        setViewportMargins(horizontal, vertical, horizontal, vertical);
    }
    /// Asks before opening a link of another kind; tests replace it.
    std::function<bool(const QString& url)> confirmOpen;

protected:
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    void taskToggled(int line);
    /// The last part of the blocks shown is written.
    void completed();

private:
    void follow(const QUrl& url);
    void writePart();
    void followWantedScroll();
    QList<Markdown::Block> m_blocks;
    std::unique_ptr<MarkdownPreview::Writer> m_writer;
    qsizetype m_written = 0;
    QTimer m_writeRest;
    /// Where the scroll bar goes once the text reaches it; -1 for nowhere.
    int m_wantedScroll = -1;
};

/// One note's text as editor, editor beside preview, or preview.
class NoteContent : public QWidget {
    Q_OBJECT
public:
    NoteContent(ScratchpadStore& store, NoteEditorController& controller, QUuid noteID,
                ToolsSettings::NoteLayout layout, bool autofocus, QWidget* parent = nullptr);
    void setNoteLayout(ToolsSettings::NoteLayout layout);
    ToolsSettings::NoteLayout noteLayout() const { return m_layout; }
    const QUuid& noteID() const { return m_noteID; }
    NoteTextEditor* editor() const { return m_editor; }
    MarkdownPreviewView* preview() const { return m_preview; }
    /// Parses now (the debounced refresh does the same 120 ms after the last change).
    void refreshNow();

private:
    QString latestText() const;
    void applySettings();
    void showPreviewState();

    ScratchpadStore& m_store;
    NoteEditorController& m_controller;
    QUuid m_noteID;
    ToolsSettings::NoteLayout m_layout;
    NoteTextEditor* m_editor;
    QWidget* m_divider;
    QStackedWidget* m_previewStack;
    MarkdownPreviewView* m_preview;
    EmptyState* m_emptyPreview;
    QTimer m_refresh;
    QString m_previewText;
    bool m_storingEdit = false;
};

/// The open notes as tabs, with a new-note button.
class NoteTabStrip : public QWidget {
    Q_OBJECT
public:
    explicit NoteTabStrip(ScratchpadStore& store, QWidget* parent = nullptr);
    void rebuild();

private:
    ScratchpadStore& m_store;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
};

/// Word count, task progress, last edit and the save state.
class NoteStatusBar : public QWidget {
    Q_OBJECT
public:
    NoteStatusBar(ScratchpadStore& store, QUuid noteID, QWidget* parent = nullptr);
    void setNoteID(QUuid id);
    void refresh();

private:
    ScratchpadStore& m_store;
    QUuid m_noteID;
    TextLabel* m_words;
    TextLabel* m_tasks;
    TextLabel* m_edited;
    QLabel* m_saveIcon;
    TextLabel* m_saveText;
};

/// The detail side of the window: toolbar, tabs, the note's content and the status bar.
class NoteWorkspace : public QWidget {
    Q_OBJECT
public:
    NoteWorkspace(ScratchpadStore& store, QUuid noteID, QWidget* parent = nullptr);
    void setNoteID(QUuid id);
    const QUuid& noteID() const { return m_noteID; }
    void setLayout(ToolsSettings::NoteLayout layout);
    NoteContent* content() const { return m_content; }
    NoteEditorController& controller() const { return *m_controller; }

private:
    void refreshToolbar();
    void followLayout();

    ScratchpadStore& m_store;
    QUuid m_noteID;
    NoteEditorController* m_controller;
    QWidget* m_formatting;
    QList<QToolButton*> m_layoutButtons;
    QToolButton* m_pin;
    QToolButton* m_export;
    NoteTabStrip* m_tabs;
    QWidget* m_contentHost;
    NoteContent* m_content = nullptr;
    NoteStatusBar* m_status;
};

/// The search field and the list of notes.
class NoteSidebar : public QWidget {
    Q_OBJECT
public:
    explicit NoteSidebar(ScratchpadStore& store, QWidget* parent = nullptr);
    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    void rebuild();

private:
    ScratchpadStore& m_store;
    QLineEdit* m_search;
    QListWidget* m_list;
    QTimer m_rebuild;
};

/// The scratchpad window's root: sidebar beside the selected note's workspace.
class ScratchpadView : public QWidget {
    Q_OBJECT
public:
    explicit ScratchpadView(ScratchpadStore& store, QWidget* parent = nullptr);
    NoteSidebar* sidebar() const { return m_sidebar; }
    NoteWorkspace* workspace() const { return m_workspace; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    /// The window reads "Scratchpad — <the selected note's title>".
    void updateTitle();

    ScratchpadStore& m_store;
    NoteSidebar* m_sidebar;
    QStackedWidget* m_detail;
    NoteWorkspace* m_workspace = nullptr;
    EmptyState* m_empty;
};

/// The context menu of one note.
void populateNoteMenu(QMenu* menu, ScratchpadStore& store, const ScratchpadStore::Note& note,
                      QWidget* window);
/// Deletes a note, asking first unless it is blank.
void deleteNote(const ScratchpadStore::Note& note, ScratchpadStore& store);
/// Copies a note's text and says so.
void copyNoteText(const ScratchpadStore::Note& note);
/// An icon button of the window's bars; its text names it for assistive tools and
/// shows beside the icon when `showText` is set.
QToolButton* noteToolButton(const QString& symbol, const QString& text, const QString& help, QWidget* parent,
                            bool showText = false);
/// The word count text: "1 word", "N words".
QString wordCountText(int words);
/// The text style of a note's preview in the window and the quick note.
MarkdownStyle noteStyle();

}  // namespace quillmar
