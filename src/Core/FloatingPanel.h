#pragma once

#include "Design/WindowDrag.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QVariantAnimation;

namespace quillmar {

namespace Platform {
class KeyboardFocusWatch;
}

/// The floating panel of pickers and palettes: takes the keyboard without
/// raising the application, floats above normal windows on every desktop, and
/// tells its owner when it loses the keyboard so the owner can close it.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    /// The property of a top-level window that names (object names, a string list) the child
    /// widgets a floating panel stepping aside keeps clear of first, such as a window's
    /// navigation column, when it cannot clear the whole window.
    static constexpr const char* kKeepClearProperty = "quillmarKeepClear";
    /// What a window of ours asks a panel stepping aside to keep clear, in global coordinates:
    /// its named parts first, then its controls (buttons, switches, fields, sliders, and the
    /// title bar with the frame's buttons), which matter more than its empty room.
    struct KeepClear {
        QRectF keep;                   ///< its named parts, as one rectangle
        std::vector<QRectF> controls;  ///< every shown control, whole, and the title bar
    };
    static KeepClear keepClearOf(QWindow* window);

    /// `contentRect`: the panel's size (the origin is ignored; callers pass zero).
    explicit FloatingPanel(const QRect& contentRect);
    ~FloatingPanel() override;

    /// Fills the panel edge to edge with `view`, which draws the panel's own
    /// glass: the window itself stays transparent.
    void setContent(QWidget* view, Qt::Alignment alignment = {});

    /// Called once per loss of the keyboard, after the window has handled it. On X11 a loss is
    /// what the X server reports, not Qt: Qt reports losses that are none while the keyboard
    /// is still on its way to the panel (see `Platform::KeyboardFocusWatch`).
    std::function<void()> onResignKey;

    /// Shows the panel transparent, takes the keyboard (unless `takeKeyboard`
    /// is false: the panel then waits for a click) and fades it in over `ms`.
    void fadeIn(int ms, bool takeKeyboard = true);
    /// Fades the panel out over `ms`, then hides it, unless a `fadeIn` came meanwhile.
    void fadeOut(int ms);
    /// Hides the panel at once, ending a fade.
    void hideNow();
    /// Called after the application hid the panel (at the end of a fade or at once), so an
    /// owner can release a panel it builds again on the next opening.
    std::function<void()> onHidden;
    /// Called when the user let go of the panel after moving it by its background.
    std::function<void()> onMovedByHand;
    /// Whether the user holds the panel by its background, moving it.
    bool isHeldByHand() const { return m_drag.held(); }
    /// Gives a hidden panel's window and its picture buffer back to the display server,
    /// keeping every widget; the next show makes a new window, at once. No effect while shown.
    void releaseWindow();

    /// Key presses in the panel, and in the sources given to `routeKeysFrom`,
    /// go here first while the panel has the keyboard; true takes the key.
    /// Control combinations reach it before application shortcuts, and keys
    /// typed while an input method composes stay with the text field.
    std::function<bool(QKeyEvent*)> onKey;
    void routeKeysFrom(QObject* source);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animateOpacity(double to, int ms, bool easeOut);
    /// Whether the keyboard went to a question asked from inside the panel.
    bool waitsForOwnQuestion();

    QPointer<QVariantAnimation> m_fade;
    quint64 m_fadeGeneration = 0;
    bool m_composing = false;
    bool m_wasActive = false;
    std::unique_ptr<Platform::KeyboardFocusWatch> m_keyboard;
    WindowDrag m_drag{this};
};

/// Asks before a destructive action: `title`, an explanation, and the action's
/// button title; "Cancel" is the second button. True only when the user chose
/// the action (Escape, Cancel or closing the alert refuse). Blocks until answered.
bool confirmDestructive(const QString& title, const QString& message, const QString& action);

}  // namespace quillmar
