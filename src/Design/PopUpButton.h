#pragma once

#include <QToolButton>

namespace quillmar {

/// A button that opens a menu of choices under its text ("Add app…", "Nothing", "Turn on"):
/// drawn as the design's pop-up buttons are, a field with a border and the chevron at its
/// trailing end, so it never reads as plain text. Its owner gives it its menu.
class PopUpButton : public QToolButton {
    Q_OBJECT
public:
    /// The dynamic property the style sheet draws such buttons by.
    static constexpr const char* kProperty = "popUpButton";

    explicit PopUpButton(const QString& text = {}, QWidget* parent = nullptr);
};

}  // namespace quillmar
