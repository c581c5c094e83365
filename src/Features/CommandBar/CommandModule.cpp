#include "Features/CommandBar/CommandModule.h"

#include "Core/FeatureStore.h"
#include "Core/ShortcutStore.h"
#include "Core/WindowRouter.h"
#include "Features/CommandBar/Bar/CommandBarController.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/QuickPanel/QuickPanelController.h"
#include "Features/CommandBar/Radial/RadialMenuController.h"
#include "Features/CommandBar/Radial/RadialSettingsPage.h"
#include "Features/CommandBar/Settings/CommandBarSettingsPage.h"
#include "Features/CommandBar/Settings/QuickPanelSettingsPage.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

namespace quillmar {

namespace {
ClipboardStore*& clipboardStore() {
    static ClipboardStore* store = nullptr;
    return store;
}
Snippets*& snippetLibrary() {
    static Snippets* library = nullptr;
    return library;
}
}  // namespace

CommandModule::CommandModule() { m_prewarm.setSingleShot(true); }
CommandModule::~CommandModule() = default;

void CommandModule::setClipboard(ClipboardStore* clipboard) { clipboardStore() = clipboard; }
void CommandModule::setSnippets(Snippets* snippets) { snippetLibrary() = snippets; }

const std::vector<FeatureID>& CommandModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::commandBar, FeatureID::quickPanel,
                                             FeatureID::radialMenu};
    return list;
}

void CommandModule::apply(FeatureStore& store) {
    const bool on = store.isEnabled(FeatureID::commandBar);
    if (on && !m_bar) {
        m_bar = std::make_unique<CommandBarController>(
            CommandBarController::Context{store,
                                          ShortcutStore::shared(),
                                          CommandPreferences::shared(),
                                          CommandLearningStore::shared(),
                                          clipboardStore(),
                                          snippetLibrary(),
                                          {}});
        m_bar->openSettings = [] {
            const SettingsEnvironment& env = SettingsEnvironment::current();
            if (env.openSettings)
                env.openSettings(SettingsSelection::module(QStringLiteral("commandBar")));
            else
                WindowRouter::shared().openSettings();
        };
        // Build the panel ahead of the first opening, so it opens without delay.
        QObject::connect(&m_prewarm, &QTimer::timeout, m_bar.get(), [this] {
            if (m_bar) m_bar->makePanel();
        });
        m_prewarm.start(kPrewarmMs);
    } else if (!on && m_bar) {
        m_prewarm.stop();
        m_bar->tearDown();
        m_bar.reset();
    }
    const bool radialOn = store.isEnabled(FeatureID::radialMenu);
    if (radialOn && !m_radial) {
        m_radial = std::make_unique<RadialMenuController>();
    } else if (!radialOn && m_radial) {
        m_radial->tearDown();
        m_radial.reset();
    }
    const bool quick = store.isEnabled(FeatureID::quickPanel);
    if (quick && !m_quickPanel) {
        m_quickPanel = std::make_unique<QuickPanelController>(CommandPreferences::shared());
    } else if (!quick && m_quickPanel) {
        m_quickPanel->tearDown();
        m_quickPanel.reset();
    }
}

bool CommandModule::perform(ShortcutAction action) {
    if (action == ShortcutAction::radialMenu) {
        if (m_radial) m_radial->summon(true);
        return true;
    }
    if (action == ShortcutAction::quickPanel) {
        if (m_quickPanel) {
            if (m_quickPanel->isOpen())
                m_quickPanel->close();
            else
                m_quickPanel->show();
        }
        return true;
    }
    if (action != ShortcutAction::commandBar) return false;
    if (!m_bar) return false;
    m_bar->toggle();
    return true;
}

std::vector<ModuleSettingsPage> CommandModule::settingsPages() const {
    return {{QStringLiteral("commandBar"),
             QStringLiteral("Command bar"),
             QStringLiteral("magnifyingglass"),
             {FeatureID::commandBar},
             [] {
                 return new CommandBarSettingsPage(CommandPreferences::shared(),
                                                   CommandLearningStore::shared());
             }},
            {QStringLiteral("quickPanel"),
             QStringLiteral("Quick panel"),
             QStringLiteral("square.grid.3x3"),
             {FeatureID::quickPanel},
             [] { return new QuickPanelSettingsPage(CommandPreferences::shared()); }},
            {QStringLiteral("radialMenu"),
             QStringLiteral("Radial menu"),
             QStringLiteral("circle.grid.cross"),
             {FeatureID::radialMenu},
             [] { return new RadialSettingsPage(); }}};
}

std::vector<PanelAction> CommandModule::panelActions() const {
    // The module lives for the whole process.
    PanelAction bar{QStringLiteral("commandBar.open"),
                    QStringLiteral("Command bar"),
                    QStringLiteral("Apps, files, windows, menus and math"),
                    QStringLiteral("magnifyingglass"),
                    FeatureID::commandBar,
                    ShortcutAction::commandBar,
                    true,
                    [this] {
                        if (m_bar) m_bar->show();
                    }};
    PanelAction quick{QStringLiteral("quickPanel.open"),
                      QStringLiteral("Quick panel"),
                      QStringLiteral("Your favorite tools in one grid"),
                      QStringLiteral("square.grid.3x3"),
                      FeatureID::quickPanel,
                      ShortcutAction::quickPanel,
                      true,
                      [this] {
                          if (m_quickPanel) m_quickPanel->show();
                      }};
    PanelAction radial{QStringLiteral("radialMenu.open"),
                       QStringLiteral("Radial menu"),
                       QStringLiteral("A wheel of apps and actions"),
                       QStringLiteral("circle.grid.cross"),
                       FeatureID::radialMenu,
                       ShortcutAction::radialMenu,
                       true,
                       [this] {
                           if (m_radial) m_radial->summon(false);
                       }};
    return {bar, quick, radial};
}

void CommandModule::saveWork() { CommandLearningStore::shared().flush(); }

void CommandModule::shutdown() {
    m_prewarm.stop();
    // The module is static: what it owns of the interface (windows, a fade still
    // running) goes now, while the application is still there.
    if (m_bar) m_bar->tearDown();
    if (m_radial) m_radial->tearDown();
    if (m_quickPanel) m_quickPanel->tearDown();
    m_bar.reset();
    m_radial.reset();
    m_quickPanel.reset();
}

}  // namespace quillmar
