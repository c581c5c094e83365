#pragma once

#include "Core/FloatingPanel.h"

#include <QEasingCurve>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QGridLayout;
class QPropertyAnimation;
class QScrollArea;
class QStackedLayout;

namespace quillmar {

class PressableButton;
class ShelfController;
class SymbolView;
class TextLabel;
struct ShelfItem;

/// One cell of the shelf's grid: a 64-point preview of the item over its name.
/// It takes the pointer itself: a press selects, a double click opens, moving
/// more than 3 points drags the selection out, a right click shows the menu.
class ShelfTile : public QWidget {
    Q_OBJECT
public:
    ShelfTile(ShelfController& controller, const ShelfItem& item, QWidget* parent = nullptr);
    const QUuid& itemID() const { return m_id; }
    QSize sizeHint() const override { return {90, 104}; }
    /// The lines of a text preview `width` wide in `font`, as many as `height` holds: broken at
    /// word boundaries, a word cut only where it alone is wider than the line.
    static QStringList previewLines(const QString& text, const QFont& font, qreal width, qreal height);
    /// Where the name goes under the preview and the text shown there: at most two whole
    /// lines, cut in the middle when longer.
    struct NameLayout {
        QRect rect;
        QString shown;
        int flags = 0;
    };
    static NameLayout nameLayout(const QString& name, const QFont& font, QSize tile);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void startDrag();

    ShelfController& m_controller;
    QUuid m_id;
    int m_kind = 0;
    QString m_text;
    QString m_name;
    std::optional<QPoint> m_downAt;
    bool m_wasSelectedAtDown = false;
    Qt::KeyboardModifiers m_downModifiers;
};

/// The shelf's content: a header with the count and buttons, a drop zone while
/// the shelf is empty or a grid of tiles, and a footer with a hint or the
/// selection. It keeps no state of its own.
class ShelfView : public QWidget {
    Q_OBJECT
public:
    explicit ShelfView(ShelfController& controller, QWidget* parent = nullptr);
    /// The titles of the more menu as it would open now.
    QStringList moreMenuTitles() const;
    QString footerText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void refresh();
    void showMoreMenu();

    ShelfController& m_controller;
    SymbolView* m_symbol;
    TextLabel* m_count;
    PressableButton* m_more;
    PressableButton* m_pin;
    QStackedLayout* m_middle;
    QWidget* m_dropZone;
    QScrollArea* m_scroll;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    TextLabel* m_footer;
};

/// The shelf's floating window: it floats above other windows on every desktop
/// without taking the keyboard until clicked, takes drops from other programs
/// (never its own tiles) and notices the pointer entering and leaving.
class ShelfPanel : public FloatingPanel {
    Q_OBJECT
public:
    explicit ShelfPanel(ShelfController* controller);
    ShelfView* view() const { return m_view; }
    void animateFrame(const QRect& frame, int ms, QEasingCurve curve);
    /// Where the panel is going: the end of a running move, else where it is.
    QRect targetFrame() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<ShelfController> m_controller;
    ShelfView* m_view;
    QPointer<QPropertyAnimation> m_move;
};

}  // namespace quillmar
