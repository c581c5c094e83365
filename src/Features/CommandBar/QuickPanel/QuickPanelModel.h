#pragma once

#include "Features/CommandBar/Sources/ToolCatalog.h"

#include <QObject>
#include <QPointF>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

/// What the quick panel's grid shows: the favourite tools, the typed filter,
/// the highlighted tile and the number of columns. Main thread.
class QuickPanelModel : public QObject {
    Q_OBJECT
public:
    explicit QuickPanelModel(QObject* parent = nullptr);

    const std::vector<CommandTool>& tools() const { return m_tools; }
    /// Always announces, even when the list looks the same (tools carry closures).
    void setTools(std::vector<CommandTool> tools);
    const QString& filter() const { return m_filter; }
    void setFilter(const QString& filter);
    int selection() const { return m_selection; }
    void setSelection(int selection);
    int columns() const { return m_columns; }
    void setColumns(int columns);

    /// The tools that match the filter, best first; recomputed on every call.
    std::vector<CommandTool> visible() const;
    /// The filtering rule alone.
    static std::vector<CommandTool> filtered(const std::vector<CommandTool>& tools, const QString& filter);

    /// Moves the selection by `step` tiles, wrapping around the visible tiles.
    void move(int step);
    /// The pointer entered tile `index`: it becomes the selection unless the
    /// pointer has not moved since the last accepted hover.
    void hover(int index);

    /// The view calls it with a clicked tool.
    std::function<void(const CommandTool&)> onRun;
    /// Pointer position (feature coordinates) at the last accepted hover.
    std::optional<QPointF> lastHover;
    /// Where the pointer is now (replaceable in tests).
    std::function<QPointF()> pointer;

Q_SIGNALS:
    void toolsChanged();
    void filterChanged();
    void selectionChanged();
    void columnsChanged();

private:
    std::vector<CommandTool> m_tools;
    QString m_filter;
    int m_selection = 0;
    int m_columns = 4;
};

}  // namespace quillmar
