#pragma once

#include "Core/FloatingPanel.h"
#include "Features/Snippets/Snippets.h"
#include "Features/Snippets/TextSnippet.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QVariantAnimation;
class QVBoxLayout;

namespace quillmar {

class EmptyState;
class FeatureStore;
class FloatingPanel;
class Snippets;
class TextLabel;

/// Where the snippet picker opens: below the text caret, or beside the pointer.
/// All rectangles use the feature coordinates (origin bottom left, y up).
namespace SnippetMenuPlacement {

constexpr double kWidth = 340;
constexpr double kHeight = 404;
constexpr double kMargin = 8;

struct Screen {
    QRectF frame;
    QRectF visibleFrame;
};

/// The panel's bottom-left corner for a caret rectangle (or none: the pointer),
/// on the first screen holding the anchor, else `mainVisible`, else 1440 × 900.
QPointF origin(const std::optional<QRectF>& caret, const QPointF& pointer, const QList<Screen>& screens,
               const std::optional<QRectF>& mainVisible);

}  // namespace SnippetMenuPlacement

/// The picker's search text and highlighted row; the list is worked out afresh on every read.
class SnippetMenuModel : public QObject {
    Q_OBJECT
public:
    explicit SnippetMenuModel(QObject* parent = nullptr) : QObject(parent) {}

    /// The snippets shown in menus, in section order, whose trigger, name, group or
    /// text holds the query (trimmed of spaces and tabs) regardless of case.
    static QList<TextSnippet> filter(const Snippets* snippets, const QString& query);

    void setSnippets(Snippets* snippets);
    const QString& query() const { return m_query; }
    int selection() const { return m_selection; }
    /// Also puts the selection back on the first row.
    void setQuery(const QString& query);
    /// Not clamped: an index outside the list reads as no selection.
    void setSelection(int selection);
    QList<TextSnippet> results() const { return filter(m_snippets, m_query); }
    /// One step down (+1) or up (−1), stopping at both ends.
    void move(int step);
    std::optional<TextSnippet> selected() const;

Q_SIGNALS:
    void queryChanged();
    void selectionChanged();

private:
    QPointer<Snippets> m_snippets;
    QString m_query;
    int m_selection = 0;
};

/// A key-cap badge for a trigger ("—" when it is empty).
class TriggerCap : public QWidget {
    Q_OBJECT
public:
    TriggerCap(const QString& trigger, double minWidth, QWidget* parent = nullptr);
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_trigger;
    double m_minWidth;
};

/// A key and what it does, for the footers of pickers.
class PickerHint : public QWidget {
    Q_OBJECT
public:
    PickerHint(const QString& key, const QString& label, QWidget* parent = nullptr);
    /// "key label", for tests and accessibility.
    QString hintText() const { return m_text; }

private:
    QString m_text;
};

/// One snippet: its trigger cap, name, preview line and ⌃1–⌃9 number.
class SnippetRow : public QWidget {
    Q_OBJECT
public:
    SnippetRow(const TextSnippet& snippet, bool selected, std::optional<int> index,
               QWidget* parent = nullptr);
    const TextSnippet& snippet() const { return m_snippet; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    /// The preview line, or empty when none is shown.
    QString previewText() const { return m_preview; }

    std::function<void()> onClick;
    std::function<void()> onHover;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    TextSnippet m_snippet;
    QString m_preview;
    bool m_selected;
};

/// The scrolling, grouped list of snippet rows of the snippet picker and of the
/// clipboard picker's snippets mode.
class SnippetResultsList : public QWidget {
    Q_OBJECT
public:
    explicit SnippetResultsList(QWidget* parent = nullptr);
    /// Rebuilds the rows and group headers.
    void setResults(const QList<TextSnippet>& results, int selection);
    /// Marks the row at `selection` and scrolls it into view.
    void setSelection(int selection);
    const QList<SnippetRow*>& rows() const { return m_rows; }
    /// The group headers, top to bottom.
    QStringList headers() const;
    /// Hover selects a row only once the pointer moved after this.
    void restPointer();

    std::function<void(const TextSnippet&)> choose;
    std::function<void(int)> select;

private:
    QScrollArea* m_scroll;
    QWidget* m_host;
    QVBoxLayout* m_layout;
    QList<SnippetRow*> m_rows;
    QList<TextSnippet> m_results;
    QPoint m_restingPointer;
};

/// The picker's content: search row, results or empty state, key hints.
class SnippetMenuView : public QWidget {
    Q_OBJECT
public:
    SnippetMenuView(SnippetMenuModel& model, std::function<void(const TextSnippet&, bool)> choose,
                    std::function<void()> edit, QWidget* parent = nullptr);
    QLineEdit* searchField() const { return m_search; }
    SnippetResultsList* list() const { return m_list; }
    EmptyState* emptyState() const { return m_empty; }
    QWidget* addButton() const { return m_add; }
    QStringList footerHints() const;
    /// Rebuilds from the model and the library.
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    SnippetMenuModel& m_model;
    QLineEdit* m_search;
    QStackedLayout* m_content;
    SnippetResultsList* m_list;
    QWidget* m_emptyHost;
    EmptyState* m_empty;
    QWidget* m_add;
    QWidget* m_footer;
};

/// The floating snippet picker: opens next to the text caret without taking
/// focus from the program being typed in, filters as the user types, and types
/// or copies the chosen snippet.
class SnippetMenuController : public QObject {
    Q_OBJECT
public:
    SnippetMenuController(QObject* parent = nullptr);
    ~SnippetMenuController() override;
    static SnippetMenuController& shared();

    static constexpr int kFadeInMs = 180;
    static constexpr int kFadeOutMs = 140;
    static constexpr int kInsertDelayMs = 150;

    /// The library and the feature switches (the container attaches its own).
    void attach(Snippets* snippets, FeatureStore* features);
    SnippetMenuModel& model() { return m_model; }
    FloatingPanel* panel() const { return m_panel; }
    SnippetMenuView* view() const { return m_view; }
    bool isOpen() const;

    /// Opens the picker (nothing while the snippets feature is off).
    void show();
    /// Closes it; safe when it is not open.
    void close();
    /// Handles one key press while the picker has the keyboard; true when consumed.
    bool handle(QKeyEvent* event);
    /// Opens the settings window on the snippets page.
    void edit();

    /// Asks for the focused text caret (feature coordinates) and answers once, with it
    /// or none; hosts and tests may replace it.
    std::function<void(std::function<void(std::optional<QRectF>)>)> caretRect;
    /// Delivers a chosen snippet's expansion; tests may replace it.
    std::function<void(const TextSnippet&)> insert;

protected:
private:
    void present(const std::optional<QRectF>& caret);
    void makePanel();
    void choose(const TextSnippet& snippet, bool copyOnly);

    SnippetMenuModel m_model;
    QPointer<Snippets> m_snippets;
    FeatureStore* m_features = nullptr;
    QPointer<FloatingPanel> m_panel;
    SnippetMenuView* m_view = nullptr;
    quint64 m_generation = 0;
    bool m_monitoring = false;
};

/// The clipboard picker's preview of a snippet: its cap, name and group, the
/// expanded text with the caret marked, and how to type it.
class SnippetPreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit SnippetPreviewPane(const TextSnippet& snippet, QWidget* parent = nullptr);
    /// The expanded text split at the caret: text before and after the marker, or
    /// none when the expansion has no caret. A caret count beyond the text puts the
    /// marker at the start.
    static std::optional<std::pair<QString, QString>> caretSplit(const QString& text,
                                                                 std::optional<int> charactersAfterCursor);
    /// The hint line under the text.
    static QString hint(const TextSnippet& snippet);
    const TextSnippet& snippet() const { return m_snippet; }

private:
    TextSnippet m_snippet;
};

/// Opens the settings window on the snippets page.
void openSnippetSettings();
/// Copies a snippet's expansion for the user (not recorded by the history) and says so.
void copySnippet(const TextSnippet& snippet);
/// Types a snippet's expansion into the focused program after `delayMs`.
void insertSnippetLater(const TextSnippet& snippet, int delayMs);

}  // namespace quillmar
