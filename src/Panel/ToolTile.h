#pragma once

#include "Design/PressableButton.h"
#include "Panel/ToolGrid.h"

class QVBoxLayout;

namespace quillmar {

class KeyHint;
class ShortcutStore;
class TextLabel;
class ToggleCircle;

/// One tool of the grid: its symbol in a circle that lights on hover, the keys
/// bound to its shortcut action, and its title on up to two lines, on a card
/// 80 points high.
class ToolTile : public PressableButton {
    Q_OBJECT
public:
    ToolTile(const ToolGrid::Tool& tool, ShortcutStore& shortcuts, QWidget* parent = nullptr);

    const QString& toolID() const { return m_id; }
    ToggleCircle* circle() const { return m_circle; }
    KeyHint* keyHint() const { return m_keyHint; }
    TextLabel* titleLabel() const { return m_title; }
    /// The tooltip: the title, or "title. subtitle".
    static QString helpText(const ToolGrid::Tool& tool);

    static constexpr int tileHeight = 80;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHighlight(bool on);

    static constexpr int kPadding = 10;
    static constexpr int kTitleGap = 6;

    QString m_id;
    QVBoxLayout* m_column;
    ToggleCircle* m_circle;
    KeyHint* m_keyHint;
    TextLabel* m_title;
    bool m_highlighted = false;
};

}  // namespace quillmar
