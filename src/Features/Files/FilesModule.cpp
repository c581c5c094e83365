#include "Features/Files/FilesModule.h"
#include "Features/Clipboard/ClipboardSettingsPage.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/SnippetMenuHotKey.h"
#include "Features/Snippets/Snippets.h"
#include "Features/Snippets/SnippetsSettingsPage.h"

namespace quillmar {

FilesModule& FilesModule::shared() {
    static FilesModule module;
    return module;
}

const std::vector<FeatureID>& FilesModule::features() const {
    static const std::vector<FeatureID> list{
        FeatureID::shelf,     FeatureID::finderShortcuts, FeatureID::diskImageInstaller,
        FeatureID::clipboard, FeatureID::cleanLinks,      FeatureID::plainPaste,
        FeatureID::snippets};
    return list;
}

void FilesModule::apply(FeatureStore&) {}

bool FilesModule::perform(ShortcutAction) {
    // No action is taken until this area's services exist; the container's own
    // handling stays in charge meanwhile.
    return false;
}

std::vector<ModuleSettingsPage> FilesModule::settingsPages() const {
    return {ModuleSettingsPage{QStringLiteral("files.clipboard"),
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
    PanelAction snippetMenu;
    snippetMenu.id = QStringLiteral("files.snippetMenu");
    snippetMenu.title = QStringLiteral("Insert a snippet");
    snippetMenu.subtitle = QStringLiteral("Type saved text where you were");
    snippetMenu.symbol = QStringLiteral("text.insert");
    snippetMenu.feature = FeatureID::snippets;
    snippetMenu.closesPanel = true;
    snippetMenu.perform = [] { SnippetMenuController::shared().show(); };
    return {snippetMenu};
}

void FilesModule::shutdown() { SnippetMenuHotKey::shared().unregister(); }

}  // namespace quillmar
