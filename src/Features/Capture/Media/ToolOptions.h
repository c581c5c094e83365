#pragma once

#include <QString>

#include <initializer_list>

class QComboBox;
class QWidget;

namespace quillmar::ToolOptions {

/// A picker of the given fixed width, named for the accessibility tree.
QComboBox* picker(const QString& name, int width);
/// Options in lines one under the other, each packed to the left (beside each other they have no
/// room at the window's first size); a line of one widget takes the whole width.
QWidget* lines(std::initializer_list<std::initializer_list<QWidget*>> rows);
/// Selects the item holding `value`; a stored value that is not among the choices (set
/// elsewhere, or by an older version) shows as itself rather than as a blank picker.
void selectValue(QComboBox* box, int value, const QString& unit);
/// `control` with its title before it.
QWidget* labelled(const QString& title, QWidget* control);

}  // namespace quillmar::ToolOptions
