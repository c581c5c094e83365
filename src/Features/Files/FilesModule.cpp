#include "Features/Files/FilesModule.h"
#include "Core/FeatureStore.h"
#include "Features/Clipboard/ClipboardSettingsPage.h"
#include "Features/Clipboard/ClipboardViews.h"
#include "Features/Files/DiskImages/DiskImageInstaller.h"
#include "Features/Files/DiskImages/DiskImagePrompt.h"
#include "Features/Files/FilesSettingsPages.h"
#include "Features/Files/Finder/FinderShortcuts.h"
#include "Features/Files/Shelf/ShelfController.h"
#include "Features/Files/ShelfSettingsPage.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/SnippetMenuHotKey.h"
#include "Features/Snippets/Snippets.h"
#include "Features/Snippets/SnippetsSettingsPage.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

namespace quillmar {

FilesModule& FilesModule::shared() {
    static FilesModule* module = [] {
        auto* m = new FilesModule;
        addToShelfHandler() = [](const ClipItem& clip, const std::optional<QString>& image) {
            FilesModule::shared().shelf().add(clip, image);
        };
        return m;
    }();
    return *module;
}

const std::vector<FeatureID>& FilesModule::features() const {
    static const std::vector<FeatureID> list{
        FeatureID::shelf,     FeatureID::finderShortcuts, FeatureID::diskImageInstaller,
        FeatureID::clipboard, FeatureID::cleanLinks,      FeatureID::plainPaste,
        FeatureID::snippets};
    return list;
}

ShelfController& FilesModule::shelf() {
    if (!m_shelf) {
        m_shelf = std::make_unique<ShelfController>(ShelfController::Context{});
        m_shelf->openSettings = [] {
            const SettingsEnvironment& env = SettingsEnvironment::current();
            if (env.openSettings) env.openSettings(SettingsSelection::module(QStringLiteral("files.shelf")));
        };
    }
    return *m_shelf;
}

FinderShortcuts& FilesModule::finder() {
    if (!m_finder) {
        FinderShortcuts::Context context;
        context.preferences = &shelf().preferences();
        m_finder = std::make_unique<FinderShortcuts>(context);
    }
    return *m_finder;
}

DiskImageInstaller& FilesModule::diskImages() {
    if (!m_diskImages) {
        DiskImageInstaller::Context context;
        context.preferences = &shelf().preferences();
        context.showPrompt = [this] { m_prompt->show(); };
        context.closePrompt = [this] { m_prompt->close(); };
        m_diskImages = std::make_unique<DiskImageInstaller>(context);
        m_prompt = std::make_unique<DiskImagePromptController>(*m_diskImages);
    }
    return *m_diskImages;
}

void FilesModule::apply(FeatureStore& store) {
    ShelfController& controller = shelf();
    const bool on = store.isEnabled(FeatureID::shelf);
    controller.setEnabled(on);
    if (!on) {
        controller.hide(false);
        controller.setSelection({});
    }
    controller.applyTrigger();
    // The file manager's keys take a keyboard connection of their own: made when first on.
    if (store.isEnabled(FeatureID::finderShortcuts) || m_finder)
        finder().setEnabled(store.isEnabled(FeatureID::finderShortcuts));
    diskImages().setEnabled(store.isEnabled(FeatureID::diskImageInstaller));
}

bool FilesModule::perform(ShortcutAction action) {
    if (action != ShortcutAction::shelf) return false;
    ShelfController& controller = shelf();
    if (!controller.isEnabled()) return true;
    if (controller.isVisible())
        controller.hide(true);
    else
        controller.show();
    return true;
}

std::vector<ModuleSettingsPage> FilesModule::settingsPages() const {
    return {ModuleSettingsPage{
                QStringLiteral("files.shelf"),
                QStringLiteral("Shelf"),
                QStringLiteral("tray"),
                {FeatureID::shelf},
                [] { return static_cast<QWidget*>(new ShelfSettingsPage(FilesModule::shared().shelf())); }},
            ModuleSettingsPage{QStringLiteral("files.finder"),
                               QStringLiteral("File manager shortcuts"),
                               QStringLiteral("folder"),
                               {FeatureID::finderShortcuts},
                               [] {
                                   FilesModule& m = FilesModule::shared();
                                   return static_cast<QWidget*>(
                                       new FinderShortcutsSettingsPage(m.finder(), m.shelf().preferences()));
                               }},
            ModuleSettingsPage{QStringLiteral("files.diskImages"),
                               QStringLiteral("Disk image installer"),
                               QStringLiteral("externaldrive.badge.plus"),
                               {FeatureID::diskImageInstaller},
                               [] {
                                   FilesModule& m = FilesModule::shared();
                                   return static_cast<QWidget*>(
                                       new DiskImageSettingsPage(m.diskImages(), m.shelf().preferences()));
                               }},
            ModuleSettingsPage{QStringLiteral("files.clipboard"),
                               QStringLiteral("Clipboard"),
                               QStringLiteral("list.clipboard"),
                               {FeatureID::clipboard, FeatureID::cleanLinks, FeatureID::plainPaste},
                               [] { return static_cast<QWidget*>(new ClipboardSettingsPage); }},
            ModuleSettingsPage{QStringLiteral("files.snippets"),
                               QStringLiteral("Text snippets"),
                               QStringLiteral("text.cursor"),
                               {FeatureID::snippets},
                               [] { return static_cast<QWidget*>(new SnippetsSettingsPage); }}};
}

std::vector<PanelAction> FilesModule::panelActions() const {
    const int count = int(FilesModule::shared().shelf().store().items().size());
    PanelAction shelfAction;
    shelfAction.id = QStringLiteral("files.shelf");
    shelfAction.title = QStringLiteral("Shelf");
    shelfAction.subtitle = count == 0 ? QStringLiteral("Park files while you drag")
                                      : QString::number(count) +
                                            (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    shelfAction.symbol = count > 0 ? QStringLiteral("tray.full") : QStringLiteral("tray");
    shelfAction.feature = FeatureID::shelf;
    shelfAction.shortcut = ShortcutAction::shelf;
    shelfAction.closesPanel = true;
    shelfAction.perform = [] { FilesModule::shared().shelf().show(); };
    PanelAction diskImage;
    diskImage.id = QStringLiteral("files.diskImage");
    diskImage.title = QStringLiteral("Install from disk image");
    diskImage.subtitle = QStringLiteral("Pick an .iso, .img or package");
    diskImage.symbol = QStringLiteral("externaldrive.badge.plus");
    diskImage.feature = FeatureID::diskImageInstaller;
    diskImage.closesPanel = true;
    diskImage.perform = [] { FilesModule::shared().diskImages().chooseImage(); };
    PanelAction snippetMenu;
    snippetMenu.id = QStringLiteral("files.snippetMenu");
    snippetMenu.title = QStringLiteral("Insert a snippet");
    snippetMenu.subtitle = QStringLiteral("Type saved text where you were");
    snippetMenu.symbol = QStringLiteral("text.insert");
    snippetMenu.feature = FeatureID::snippets;
    snippetMenu.closesPanel = true;
    snippetMenu.perform = [] { SnippetMenuController::shared().show(); };
    return {shelfAction, diskImage, snippetMenu};
}

void FilesModule::saveWork() {
    if (m_shelf) m_shelf->store().flush();
}

void FilesModule::shutdown() { SnippetMenuHotKey::shared().unregister(); }

}  // namespace quillmar
