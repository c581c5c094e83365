#pragma once

#include "Design/WindowDrag.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QMenu;

namespace quillmar {

class CaptureItem;
class PinPanel;

/// A menu item that runs `handler`, with the symbol's image when one is named.
QAction* addMenuAction(QMenu& menu, const QString& title, const QString& symbol,
                       std::function<void()> handler);

/// The image and the hover controls of one pin.
class PinContentView : public QWidget {
    Q_OBJECT
public:
    explicit PinContentView(PinPanel* panel);

    /// The controls bar (annotate, copy, close); hidden on pins under 120 × 70.
    QWidget* controls() const { return m_controls; }
    bool controlsFit() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void placeControls();
    void fadeControls(double to);

    QPointer<PinPanel> m_panel;
    WindowDrag m_drag;  // once the pointer has gone a little: a click or a double click moves nothing
    QWidget* m_controls = nullptr;
    QGraphicsOpacityEffect* m_controlsOpacity = nullptr;
};

/// One image pinned on screen: a borderless, resizable window that floats above
/// ordinary windows on every desktop until it is closed.
class PinPanel : public QWidget {
    Q_OBJECT
public:
    /// `frame` in global Qt coordinates (points, top-left origin).
    PinPanel(QImage image, double scale, QString name, const QRect& frame);

    const QImage& image() const { return m_image; }
    double scale() const { return m_scale; }
    const QString& name() const { return m_name; }
    PinContentView* contentView() const { return m_content; }

    /// Runs once after the pin has closed, then is cleared.
    std::function<void()> onClose;
    std::function<void()> onClickThroughChange;

    bool isClickThrough() const { return m_clickThrough; }
    void setClickThrough(bool on);
    void annotate();
    void save();
    void resetSize();
    void copyImage();
    /// Fades the pin to `opacity` over 0.18 s.
    void setPinOpacity(double opacity);
    /// Closes the window and runs `onClose` once, however often it is called.
    void closePin();
    /// The context menu of the pin.
    void fillMenu(QMenu& menu);

    /// Moves the pin by a key: Escape closes, arrows move 1 point (12 with
    /// Shift), Ctrl+C copies, Ctrl+W closes. True when the key was used.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_image;
    double m_scale;
    QString m_name;
    PinContentView* m_content = nullptr;
    bool m_clickThrough = false;
    bool m_closed = false;
    bool m_adjusting = false;
};

/// Creates and tracks the pins.
class PinWindows : public QObject {
    Q_OBJECT
public:
    static PinWindows& shared();

    /// Opens a new pin near the centre of the screen under the pointer; nothing
    /// without any screen. Returns the pin.
    PinPanel* pin(const QImage& image, double scale, const QString& name);
    /// Pins an image item with its scale and name; a recording is ignored.
    PinPanel* pin(CaptureItem* item);
    void closeAll();

    const std::vector<QPointer<PinPanel>>& pins() const { return m_pins; }
    int created() const { return m_created; }
    bool hasClickThroughMonitor() const { return m_monitoring; }

    /// The frame of a new pin (global Qt coordinates): the image at its point
    /// size, its longer side at most 55 % of the shorter side of `visible`,
    /// at least 90 × 60, centred, then moved 26 points right and down for
    /// each earlier pin, starting again every fifth.
    static QRect frameFor(QSize pixels, double scale, const QRect& visible, int created);
    /// An Option-click (Alt) at `location`: the newest click-through pin under
    /// it takes clicks again. True when one did.
    bool optionClick(const QPoint& location);

Q_SIGNALS:
    void pinsChanged();

private:
    void updateClickThroughMonitor();

    std::vector<QPointer<PinPanel>> m_pins;
    int m_created = 0;
    bool m_monitoring = false;
};

}  // namespace quillmar
