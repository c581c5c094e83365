#pragma once

#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <QWidget>
#include <vector>

class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace quillmar {

class CommandPreferences;
class EmptyState;
class FormSection;
class SegmentedPicker;
class TextLabel;

/// A small picture of the quick panel's grid: mini tiles without numbers,
/// selection, header or footer; "Empty quick panel" without tools.
class QuickPanelPreview : public QWidget {
public:
    explicit QuickPanelPreview(QWidget* parent = nullptr);
    void setTools(std::vector<CommandTool> tools, int columns);
    const std::vector<CommandTool>& tools() const { return m_tools; }
    int rows() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<CommandTool> m_tools;
    int m_columns = 4;
    EmptyState* m_empty;
};

/// The quick panel's settings: its shortcut and columns, a preview, the
/// favourite tools in order (move, drag, remove, restore) and the catalogue
/// to add from. Every change is written at once.
class QuickPanelSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    explicit QuickPanelSettingsPage(CommandPreferences& prefs, QWidget* parent = nullptr);

    /// The favourites shown now (available tools only), in order.
    const std::vector<CommandTool>& shownFavorites() const { return m_shown; }
    /// The candidate groups shown now, each with its tools.
    const std::vector<std::pair<QString, std::vector<CommandTool>>>& candidateGroups() const {
        return m_groups;
    }
    QListWidget* favoritesList() const { return m_list; }
    QuickPanelPreview* preview() const { return m_preview; }

    /// Swaps a favourite with its nearest available neighbour (−1 up, +1 down).
    void move(const QString& id, int step);
    /// Rows of the shown favourites dropped before `destination`.
    void drop(const QList<int>& rows, int destination);
    void remove(const QString& id);
    void add(const QString& id);
    void restoreDefaults();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildCandidates();
    /// Rebuilds once the current event is over: the control that asked may be among the rows.
    void scheduleRebuild();

    CommandPreferences& m_prefs;
    SettingsEnvironment m_env;
    std::vector<CommandTool> m_catalogue;
    std::vector<CommandTool> m_shown;
    std::vector<std::pair<QString, std::vector<CommandTool>>> m_groups;
    SegmentedPicker* m_columns = nullptr;
    QuickPanelPreview* m_preview = nullptr;
    QListWidget* m_list = nullptr;
    TextLabel* m_noTools = nullptr;
    QWidget* m_restore = nullptr;
    QLineEdit* m_filter = nullptr;
    QWidget* m_candidates = nullptr;
    QSet<QString> m_expanded;
    bool m_rebuildQueued = false;
};

}  // namespace quillmar
