#pragma once

#include "Features/Clipboard/ClipItem.h"
#include "Features/Clipboard/ClipboardViews.h"

#include <QObject>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QStackedLayout;

namespace quillmar {

class EmptyState;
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
    /// Every write puts the selection back on the first row.
    void setMode(Mode mode);
    void setQuery(const QString& query);
    void setSelection(int selection);

    /// Matching clips, pinned first, at most 200.
    std::vector<ClipItem> results() const;
    std::optional<ClipItem> selectedItem() const;
    /// The snippet library is not part of this build: the list is empty.
    int snippetCount() const { return 0; }
    void move(int delta);
    void toggleMode();
    void clampSelection();
    ClipContext context() const { return m_context; }

Q_SIGNALS:
    void changed();

private:
    int listLength() const;
    ClipContext m_context;
    Mode m_mode = Mode::clipboard;
    QString m_query;
    int m_selection = 0;
};

/// The picker's content: search header, list, preview and key hints.
class ClipboardPickerView : public QWidget {
    Q_OBJECT
public:
    ClipboardPickerView(ClipboardPickerModel& model, std::function<void(const ClipItem&, bool)> choose,
                        QWidget* parent = nullptr);
    QLineEdit* searchField() const { return m_search; }
    std::vector<ClipRow*> rows() const { return m_rows; }
    QWidget* preview() const { return m_preview; }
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
