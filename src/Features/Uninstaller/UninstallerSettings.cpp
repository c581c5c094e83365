#include "Features/Uninstaller/UninstallerSettings.h"

#include "Core/WindowRouter.h"
#include "Design/BoxLayout.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/Uninstaller/Uninstaller.h"
#include "Settings/SettingsForm.h"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmar {

QWidget* makeUninstallerSettings() {
    auto& prefs = AppsPreferences::shared();
    auto* page = new QWidget;
    auto* layout = boxLayout<QVBoxLayout>(page, {}, 20);

    auto* first = new FormSection;
    auto* open = new QPushButton(QStringLiteral("Open Uninstaller"));
    open->setObjectName(QStringLiteral("openWindow"));
    QObject::connect(open, &QPushButton::clicked, open,
                     [] { WindowRouter::shared().open(WindowRouter::Destination::uninstaller); });
    first->addLabeledRow(QStringLiteral("Uninstaller"), open);
    layout->addWidget(first);

    auto* list = new FormSection(QStringLiteral("Apps list"));
    const std::vector<Uninstaller::Sort> sorts{Uninstaller::Sort::name, Uninstaller::Sort::size,
                                               Uninstaller::Sort::lastUsed};
    QStringList titles;
    for (auto s : sorts) titles << Uninstaller::title(s);
    auto* picker = list->addPicker(
        QStringLiteral("Sort by"), titles, int(Uninstaller::sortFromRaw(prefs.uninstallerSort.get())),
        [sorts](int index) {
            AppsPreferences::shared().uninstallerSort.set(Uninstaller::rawValue(sorts[size_t(index)]));
        });
    picker->setObjectName(QStringLiteral("sort"));
    QObject::connect(&prefs.uninstallerSort, &SettingSignals::changed, picker, [picker] {
        QSignalBlocker block(picker);
        picker->setCurrentIndex(
            int(Uninstaller::sortFromRaw(AppsPreferences::shared().uninstallerSort.get())));
    });
    layout->addWidget(list);

    auto* how = new FormSection(QStringLiteral("How leftovers are found"));
    auto* text = new WrappingLabel(
        QStringLiteral(
            "Exact matches (the app's identifier in your settings, data, cache and Flatpak folders, "
            "its menu and autostart entries, icons and file associations) start selected. Files "
            "matched only by name, or that another app uses too, never do. The desktop's own "
            "components and shared runtimes are never removed, and apps from the system's "
            "packages are only named with the command that removes them."),
        Theme::rowSubtitle(), TextStyle::secondary);
    how->addRow(text);
    layout->addWidget(how);
    return page;
}

}  // namespace quillmar
