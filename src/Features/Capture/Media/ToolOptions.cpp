#include "Features/Capture/Media/ToolOptions.h"

#include "Design/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmar::ToolOptions {

QComboBox* picker(const QString& name, int width) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(name);
    box->setFixedWidth(width);
    return box;
}

QWidget* lines(std::initializer_list<std::initializer_list<QWidget*>> rows) {
    auto* stack = new QWidget;
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const auto& widgets : rows) {
        if (widgets.size() == 1) {
            column->addWidget(*widgets.begin());
            continue;
        }
        auto* line = new QHBoxLayout;
        line->setSpacing(16);
        for (QWidget* w : widgets) line->addWidget(w);
        line->addStretch(1);
        column->addLayout(line);
    }
    return stack;
}

void selectValue(QComboBox* box, int value, const QString& unit) {
    if (box->findData(value) < 0) box->addItem(QString::number(value) + unit, value);
    box->setCurrentIndex(box->findData(value));
}

QWidget* labelled(const QString& title, QWidget* control) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(title);
    label->setFont(Theme::rowTitle());
    row->addWidget(label);
    row->addWidget(control);
    return box;
}

}  // namespace quillmar::ToolOptions
