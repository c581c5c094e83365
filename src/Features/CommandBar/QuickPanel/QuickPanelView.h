#pragma once

#include "Design/PressableButton.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QGridLayout;
class QPushButton;

namespace quillmar {

class EmptyState;
class QuickPanelModel;
class SpringValue;
class SymbolView;
class TextLabel;
class WindowGlass;

/// A bare symbol button of the launchers' pages: the symbol in one colour,
/// with the pressable feedback of its style.
class QuickSymbolButton : public PressableButton {
    Q_OBJECT
public:
    QuickSymbolButton(const QString& symbol, double pointSize, std::function<QColor()> color, double scale,
                      bool hoverBackground, double cornerRadius, QSize size, QWidget* parent = nullptr);

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    double m_pointSize;
    std::function<QColor()> m_color;
};

/// One tile of the quick panel: the tool's symbol on a circle (accent while the
/// tool's switch is on), its short title, and its number 1 to 9 in the corner.
class QuickTile : public PressableButton {
    Q_OBJECT
public:
    QuickTile(const CommandTool& tool, int index, std::optional<int> number, bool selected,
              QWidget* parent = nullptr);

    const CommandTool& tool() const { return m_tool; }
    std::optional<int> number() const { return m_number; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    /// Whether the tool's switch was on when the tile was laid out.
    bool isOn() const { return m_isOn; }
    /// Draws a tile title: centred, on at most two lines, cut at the end of the second.
    static void drawTitle(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font);
    /// The lines drawTitle draws in `width`; `cut` tells whether the text had to be cut.
    static QStringList titleLines(const QString& text, double width, const QFont& font, bool* cut = nullptr);
    /// The title's font and width on a tile.
    static QFont titleFont();
    static double titleWidth();
    /// Called when the pointer enters the tile, with its index.
    std::function<void(int)> onHover;

    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    QPainterPath hitShape() const override;
    void enterEvent(QEnterEvent* event) override;

private:
    CommandTool m_tool;
    int m_index;
    std::optional<int> m_number;
    bool m_selected;
    bool m_isOn;
    SpringValue* m_highlight;
};

/// The quick panel's content: a header, the grid of tiles (or an empty
/// state), and a footer of key hints. It reads the model and reports clicks
/// and hovers back; keys never reach it (the controller takes them).
class QuickPanelView : public QWidget {
    Q_OBJECT
public:
    explicit QuickPanelView(QuickPanelModel& model, QWidget* parent = nullptr);

    /// The settings button and "Choose tools…" call it.
    std::function<void()> onOpenSettings;

    /// The tiles shown now, in order.
    const std::vector<QuickTile*>& tiles() const { return m_tiles; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshSelection();

    QuickPanelModel& m_model;
    WindowGlass* m_glass;
    TextLabel* m_title;
    SymbolView* m_magnifier;
    TextLabel* m_filterText;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QWidget* m_empty;
    EmptyState* m_noMatch;
    std::vector<QuickTile*> m_tiles;
};

}  // namespace quillmar
