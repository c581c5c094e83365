#pragma once

#include "Features/WindowLayout/WindowManager.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quillmar {

class DockPreviewModel;
class SpringValue;
class TextLabel;
struct DockPreviewWindow;

/// The content of the Dock preview panel: a header with the application's icon, name
/// and window count over one card per window (its live thumbnail) or, without previews,
/// one compact row per window. Pointing at an entry highlights it and shows its window
/// controls; a click on the entry brings that window forward. Keeps no state beyond
/// which entry and control the pointer is over.
class DockPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit DockPreviewView(DockPreviewModel& model, QWidget* parent = nullptr);

    /// One window control: its symbol, its label (tooltip and accessible name).
    struct Control {
        QString symbol;
        QString label;
    };
    /// The controls of a window, in order: snap left, snap right, minimise or restore, close.
    static std::vector<Control> controls(const DockPreviewWindow& window);
    /// The header's count: "1 window", otherwise the digits and " windows".
    static QString countText(size_t windows);
    /// The symbol before a card's title and at a row's start (empty: none).
    static QString cardBadge(const DockPreviewWindow& window);
    static QString rowSymbol(const DockPreviewWindow& window);
    /// The aspect ratio of the card that shows the app's icon where a window has no thumbnail
    /// (not captured yet, or not capturable), clamped to 1:2 … 3:1.
    static double iconCardAspect(double aspect);

    /// Lays the entries out again from the model; `sizeHint` follows.
    void relayout();
    /// The pointer rests at `at` (view coordinates; none: off the view). A still pointer sends no
    /// motion, so after the entries or the panel moved under it, this says what it points at now:
    /// the entry that moved away keeps its own state, which fades as on leaving.
    void pointerRestsAt(std::optional<QPointF> at);
    QSize sizeHint() const override;

    // What the actions do; the panel's controller sets them.
    std::function<void(uint32_t)> onFocus;
    std::function<void(uint32_t, WindowManager::Layout)> onSnap;
    std::function<void(uint32_t)> onToggleMinimized;
    std::function<void(uint32_t)> onClose;

    // As last laid out, in the view's coordinates (for tests and hit tests).
    std::optional<QRectF> entryRect(uint32_t id) const;
    std::optional<QRectF> controlRect(uint32_t id, int index) const;
    std::optional<uint32_t> hovered() const { return m_hovered; }
    /// How far an entry's hover highlight and controls are shown, 0 to 1: they
    /// fade in and out with the quick spring (almost at once while motion is reduced).
    double hoverLevel(uint32_t id) const;
    /// The header's count, whose digits roll when the number of windows changes.
    TextLabel* countLabel() const { return m_count; }
    QRectF glassRect() const;

    static constexpr double kOuterPadding = 6;
    static constexpr double kPadding = 10;
    static constexpr double kCornerRadius = 22;
    static constexpr double kRowWidth = 320;
    static constexpr double kRowHeight = 32;
    static constexpr double kControlSize = 22;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Entry {
        size_t index = 0;
        uint32_t id = 0;
        QRectF rect;   ///< the card or row
        QRectF thumb;  ///< a card's thumbnail box
    };
    void paintEntry(class QPainter& p, const Entry& entry);
    void paintControls(class QPainter& p, const Entry& entry, double level);
    std::vector<QRectF> controlRects(const Entry& entry) const;
    const Entry* entryAt(QPointF point) const;
    void setHover(std::optional<uint32_t> id, int control);
    void act(uint32_t id, int control);

    DockPreviewModel& m_model;
    std::vector<Entry> m_entries;
    QRectF m_header;
    QSize m_size;
    std::optional<uint32_t> m_hovered;
    int m_hoveredControl = -1;
    /// Hover levels by window id: an entry keeps its own while the list changes around it.
    std::map<uint32_t, SpringValue*> m_hoverLevels;
    TextLabel* m_count = nullptr;
};

}  // namespace quillmar
