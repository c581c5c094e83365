#include "Design/PopUpButton.h"

namespace quillmar {

PopUpButton::PopUpButton(const QString& text, QWidget* parent) : QToolButton(parent) {
    // Set before the first polish, when the style sheet's rules are matched.
    setProperty(kProperty, true);
    setText(text);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace quillmar
