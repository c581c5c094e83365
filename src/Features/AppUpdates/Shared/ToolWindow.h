#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace quillmar {

class ColumnTitle;
class ColumnWindow;
class PaneHeader;

/// The frame of a maintenance tool's window: a column with its title, a
/// scrolling list of rows and a footer under a hairline, beside a pane whose
/// header carries the tool's buttons at its trailing end. Both sides take the
/// window's height: the lists scroll, the bars stay at the foot.
class ToolWindow : public QWidget {
    Q_OBJECT
public:
    ColumnTitle* columnTitle() const { return m_title; }
    PaneHeader* header() const { return m_header; }
    QWidget* column() const { return m_column; }

protected:
    /// `rowsTop` is the space above the first row of the column.
    ToolWindow(int columnWidth, const QString& title, std::optional<QString> detail, int rowsTop,
               QWidget* parent = nullptr);
    /// The column's rows; the list keeps them at its top.
    QVBoxLayout* columnRows() const { return m_rows; }
    /// Puts `footer` under the column's list, 8 in from every side.
    void setFooter(QWidget* footer);
    /// The header's buttons, 8 apart.
    QHBoxLayout* headerButtons() const { return m_buttons; }
    /// The pane under its header: the tool adds its page and bars.
    QVBoxLayout* pane() const { return m_pane; }
    /// Narrows or widens the column (a tool whose window gets small gives its pane the room).
    void setColumnWidth(int width);
    int columnWidth() const;
    /// Texts that say how long ago something was ("Scanned 20 sec. ago") are written again by
    /// `refresh` every few seconds while the window shows, so they never stand still.
    void refreshTimesWhileShown(std::function<void()> refresh);

    bool event(QEvent* event) override;

private:
    QTimer m_times;
    std::function<void()> m_refreshTimes;
    QWidget* m_column;
    ColumnWindow* m_frame;
    ColumnTitle* m_title;
    QVBoxLayout* m_rows;
    QVBoxLayout* m_footer;
    PaneHeader* m_header;
    QHBoxLayout* m_buttons;
    QVBoxLayout* m_pane;
};

}  // namespace quillmar
