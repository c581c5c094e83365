#pragma once

#include "Features/CommandBar/Bar/CommandPreview.h"
#include "Features/CommandBar/Shared/CommandTypes.h"

#include <QHash>
#include <QPixmap>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QLabel;
class QHBoxLayout;

namespace quillmar {

class CommandBarModel;
class CommandPreferences;

/// The painted list of ranked sections: headers, rows with icon, highlighted title,
/// subtitle, kind and number badges.
class CommandResultsList : public QWidget {
    Q_OBJECT
public:
    CommandResultsList(CommandBarModel& model, QWidget* parent = nullptr);
    static constexpr int kHeaderHeight = 26;
    static constexpr int kRowHeight = 44;
    void relayout();
    /// The rectangle of a row, for scrolling it into view.
    QRect rowRect(int index) const;
    /// The icon at `size` points, in device pixels of `devicePixelRatio` (by default the
    /// finest screen's), so that it stays sharp on a screen of two pixels a point. On a selected
    /// row (`onAccent`), a symbol takes the ink that stands on the accent.
    static QPixmap iconFor(const CommandIcon& icon, int size, qreal devicePixelRatio = 0,
                           bool onAccent = false);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    int rowAt(QPoint point) const;
    CommandBarModel& m_model;
    std::vector<std::pair<int, int>>
        m_layout;  ///< per row: y and section index of a header before it (or -1)
};

/// The command bar's content: search field, scope bar, results, preview pane, footer.
class CommandBarView : public QWidget {
    Q_OBJECT
public:
    CommandBarView(CommandBarModel& model, CommandPreferences& prefs, CommandPreview::Sources sources,
                   QWidget* parent = nullptr);
    QLineEdit* searchField() const { return m_search; }
    CommandResultsList* results() const { return m_list; }
    CommandPreview* preview() const { return m_preview; }
    QString footerText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildScopes();
    void refreshPreview();
    void refreshEmpty();
    void refreshFooter();
    void scrollToSelection();

    CommandBarModel& m_model;
    CommandPreferences& m_prefs;
    QWidget* m_glass;
    QLineEdit* m_search;
    QHBoxLayout* m_scopeBar;
    CommandScope m_shownScope = CommandScope::all;  ///< the chip shown selected
    QScrollArea* m_scroll;
    CommandResultsList* m_list;
    CommandPreview* m_preview;
    QWidget* m_readingMenus;  ///< spinner and "Reading <app>'s menus"
    QLabel* m_readingText;
    QLabel* m_footerLeft;
    QLabel* m_footerRight;
    QLabel* m_empty;
};

}  // namespace quillmar
