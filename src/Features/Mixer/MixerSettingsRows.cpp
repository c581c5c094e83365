#include "Features/Mixer/MixerSettingsRows.h"

#include "Core/FeatureStore.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Settings/SettingsEnvironment.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar::MixerSettingsRows {

QWidget* listRow(QVBoxLayout** layout) {
    auto* row = new QWidget;
    *layout = new QVBoxLayout(row);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(6);
    return row;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Out of the tree at once (a list rebuilt twice never shows stale rows),
        // deleted later (the click that rebuilt it may come from one of them).
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

QToolButton* iconButton(const QString& symbol, const QString& help, std::function<void()> action) {
    auto* b = new QToolButton;
    b->setAutoRaise(true);
    b->setToolTip(help);
    Symbols::setIcon(b, symbol, 14, TextStyle::primary);
    QObject::connect(b, &QToolButton::clicked, b, std::move(action));
    return b;
}

bool featureOn(FeatureID feature) {
    FeatureStore* features = SettingsEnvironment::current().features;
    // Without a feature store (a page shown on its own) every section shows.
    return !features || features->isEnabled(feature);
}

}  // namespace quillmar::MixerSettingsRows
