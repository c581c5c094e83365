#pragma once

#include "Features/Clipboard/ClipItem.h"
#include "Features/Clipboard/ClipboardViews.h"
#include "Features/Snippets/TextSnippet.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QStackedLayout;

namespace quillmar {

class EmptyState;
class Snippets;
class SnippetResultsList;
class TextLabel;

/// What the picker lists, the search text and the selected row.
class ClipboardPickerModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { clipboard, snippets };
    static constexpr int kMaxRows = 200;

    explicit ClipboardPickerModel(ClipContext context);

    Mode mode() const { return m_mode; }
    const QString& query() const { return m_query; }
    int selection() const { return m_selection; }
    /// Mode and query writes put the selection back on the first row.
    void setMode(Mode mode);
    void setQuery(const QString& query);
    void setSelection(int selection);

    /// Matching clips, pinned first, at most 200.
    std::vector<ClipItem> results() const;
    std::optional<ClipItem> selectedItem() const;
    /// The library the snippets mode lists (none: an empty list).
    void setSnippets(Snippets* snippets);
    /// The snippets shown in menus that match the query, in library order; no limit.
    QList<TextSnippet> snippetResults() const;
    std::optional<TextSnippet> selectedSnippet() const;
    /// Whether the snippets feature is on (the mode switch and Tab exist only then).
    bool snippetsEnabled() const;
    void move(int delta);
    void toggleMode();
    void clampSelection();
    /// Puts the selection back on the clip it was on after the history changed
    /// (a copy arriving moves every row down); only when that clip is gone does
    /// the selection stay on its row, on the clip that took the place.
    void followItems();
    /// The same for the snippets mode after the library changed.
    void followSnippets();
    ClipContext context() const { return m_context; }

Q_SIGNALS:
    void changed();
    /// The library changed and the selection followed its snippet: the list is to be rebuilt.
    void snippetsChanged();

private:
    int listLength() const;
    void rememberSelected();
    ClipContext m_context;
    QPointer<Snippets> m_snippets;
    Mode m_mode = Mode::clipboard;
    QString m_query;
    int m_selection = 0;
    /// The clip (or snippet) the selection is on: rows are rebuilt from the history
    /// or the library, the selection belongs to the clip or snippet.
    std::optional<QUuid> m_selectedID;
    QMetaObject::Connection m_snippetsWatch;
};

/// The picker's content: search header, list, preview and key hints.
class ClipboardPickerView : public QWidget {
    Q_OBJECT
public:
    using Mode = ClipboardPickerModel::Mode;
    ClipboardPickerView(ClipboardPickerModel& model, std::function<void(const ClipItem&, bool)> choose,
                        std::function<void(const TextSnippet&)> insert = {}, QWidget* parent = nullptr);
    QLineEdit* searchField() const { return m_search; }
    std::vector<ClipRow*> rows() const { return m_rows; }
    QWidget* preview() const { return m_preview; }
    QWidget* modeSwitch() const { return m_modeSwitch; }
    SnippetResultsList* snippetList() const { return m_snippetList; }
    QStringList footerHints() const;
    /// Rebuilds from the model (the list, the preview, the hints).
    void refresh();
    /// Hover selects a row only once the pointer moved after this (a list
    /// scrolling under a resting pointer selects nothing).
    void restPointer();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuildList();
    void rebuildPreview();
    void updateSelection();
    void rowHovered(int index);

    ClipboardPickerModel& m_model;
    std::function<void(const ClipItem&, bool)> m_choose;
    std::function<void(const TextSnippet&)> m_insert;
    SnippetResultsList* m_snippetList = nullptr;
    QList<TextSnippet> m_snippetResults;
    Mode m_shownMode = Mode::clipboard;
    QPushButton* m_modeButtons[2] = {nullptr, nullptr};
    QLineEdit* m_search;
    TextLabel* m_count;
    QWidget* m_modeSwitch = nullptr;
    QScrollArea* m_scroll;
    QWidget* m_listHost;
    QVBoxLayout* m_list;
    QWidget* m_separator;
    QWidget* m_previewHost;
    QWidget* m_preview = nullptr;
    QWidget* m_footer;
    std::vector<ClipRow*> m_rows;
    std::vector<ClipItem> m_results;
    QPoint m_restingPointer;
    bool m_previewPane = true;
};

}  // namespace quillmar
