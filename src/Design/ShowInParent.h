#pragma once

#include <QWidget>

namespace quillmar {

/// Shows or hides a widget that may not have its parent yet. Showing a parentless
/// widget would open it as a window of its own; instead it is marked shown the
/// way a child of a hidden parent is, and appears with the parent it joins later.
/// A parentless widget that was already shown as a window is shown again as one.
/// Not for widgets that are shown later as windows of their own: once marked,
/// their first show() has nothing left to do.
inline void setVisibleInParent(QWidget* widget, bool visible) {
    if (visible && !widget->parentWidget() && !widget->testAttribute(Qt::WA_WState_Created)) {
        widget->setAttribute(Qt::WA_WState_Hidden, false);
        widget->setAttribute(Qt::WA_WState_ExplicitShowHide, true);
        return;
    }
    widget->setVisible(visible);
}

}  // namespace quillmar
