#pragma once

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace quillmar {

class ColorPicker;
class PressableButton;

/// The recently picked colours as swatches (the newest nine) that copy their
/// colour again, and a menu of the text formats colours are copied in.
class RecentColors : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownLimit = 9;

    explicit RecentColors(ColorPicker& picker, QWidget* parent = nullptr);

    /// The tools tab's module around the row: a header and the row.
    static QWidget* module(ColorPicker& picker, QWidget* parent = nullptr);

    std::vector<PressableButton*> swatches() const;
    QToolButton* formatButton() const { return m_format; }

private:
    void rebuild();
    void showFormat();

    ColorPicker& m_picker;
    QHBoxLayout* m_swatches;
    QToolButton* m_format;
    QMenu* m_menu;
};

}  // namespace quillmar
