#include "Features/Tools/Agents/AgentViewParts.h"

#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {

namespace AgentViewParts {

QWidget* makeColumn(QWidget* parent, int spacing, QVBoxLayout** out) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    if (out) *out = l;
    return w;
}

TextLabel* makeLabel(const QString& t, const QFont& font, TextStyle style, QWidget* parent) {
    return new TextLabel(t, font, style, parent);
}

QWidget* makeSegmented(const QStringList& labels, int current, const QString& name,
                       std::function<void(int)> chosen, QButtonGroup** groupOut) {
    auto* holder = new QWidget;
    holder->setObjectName(name);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    auto* group = new QButtonGroup(holder);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QToolButton(holder);
        b->setText(labels[i]);
        b->setCheckable(true);
        b->setChecked(i == current);
        b->setAutoRaise(true);
        b->setFont(Theme::font(11.5, QFont::Medium));
        b->setObjectName(name + QStringLiteral(".") + QString::number(i));
        group->addButton(b, i);
        row->addWidget(b);
    }
    QObject::connect(group, &QButtonGroup::idClicked, holder, [chosen](int id) { chosen(id); });
    // Style sheets hold colours, not roles: they are written again when the appearance changes.
    auto restyle = [holder, group, name] {
        for (QAbstractButton* b : group->buttons())
            b->setStyleSheet(
                QStringLiteral("QToolButton{padding:2px 10px;border-radius:5px;color:%1;}"
                               "QToolButton:checked{background:%2;color:%1;}")
                    .arg(Theme::label().name(QColor::HexArgb), Theme::primary(0.12).name(QColor::HexArgb)));
        holder->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:7px;}")
                                  .arg(name, Theme::primary(0.05).name(QColor::HexArgb)));
    };
    restyle();
    QObject::connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, holder, restyle);
    holder->setAttribute(Qt::WA_StyledBackground);
    if (groupOut) *groupOut = group;
    return holder;
}
}  // namespace AgentViewParts

}  // namespace quillmar
