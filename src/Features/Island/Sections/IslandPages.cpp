#include "Features/Island/Sections/IslandPages.h"

#include "Core/WindowRouter.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/IslandModule.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Sections/IslandCalendarSection.h"
#include "Features/Island/Sections/IslandCameraSection.h"
#include "Features/Island/Sections/IslandControlsSection.h"
#include "Features/Island/Sections/IslandDownloadsSection.h"
#include "Features/Island/Sections/IslandOverviewSection.h"
#include "Features/Island/Sections/IslandTimerSection.h"
#include "Features/Island/Sections/IslandTraySection.h"
#include "Features/Island/Window/IslandController.h"
#include "Features/Scratchpad/IslandScratchpadPage.h"
#include "Features/Scratchpad/QuickNote.h"
#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/Agents/IslandAgentsPage.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

using namespace Qt::StringLiterals;

namespace quillmar {

QWidget* IslandPages::make(IslandSection section, const IslandActions& actions, IslandController* controller,
                           QWidget* parent) {
    IslandHub* hub = controller ? controller->context().hub : nullptr;
    switch (section) {
        case IslandSection::nowPlaying:
            return hub ? new IslandOverviewSection(*hub, actions, parent) : nullptr;
        case IslandSection::calendar:
            return hub ? new IslandCalendarSection(
                             hub->calendar(), [actions] { IslandPages::openSettings(actions); }, parent)
                       : nullptr;
        case IslandSection::camera:
            return new IslandCameraSection(
                IslandModule::shared().islandCamera(), MirrorSettings::shared(),
                hub ? hub->context().features : nullptr, actions.dismiss,
                [] { IslandModule::shared().showMirrorWindow(); }, parent);
        case IslandSection::timers:
            if (hub && hub->context().timer) return new IslandTimerSection(*hub->context().timer, parent);
            return nullptr;
        case IslandSection::controls: return hub ? new IslandControlsSection(*hub, actions, parent) : nullptr;
        case IslandSection::downloads:
            return hub ? new IslandDownloadsSection(*hub, actions, parent) : nullptr;
        case IslandSection::tray: return hub ? new IslandTraySection(*hub, actions, parent) : nullptr;
        case IslandSection::scratchpad: {
            ScratchpadStore* store = QuickNoteController::shared().store();
            if (!store) return nullptr;
            return new IslandScratchpadPage(
                *store,
                {actions.dismiss, [](std::optional<QUuid> note) { QuickNoteController::shared().show(note); },
                 [] { WindowRouter::shared().open(WindowRouter::Destination::scratchpad); }},
                parent);
        }
        case IslandSection::aiAgents:
            return new IslandAgentsPage(AgentUsage::shared(), actions.dismiss, parent);
    }
    return nullptr;
}

void IslandPages::openSettings(const IslandActions& actions) {
    if (actions.dismiss) actions.dismiss();
    const auto& env = SettingsEnvironment::current();
    if (env.openSettings) env.openSettings(SettingsSelection::module(u"island"_s));
}

}  // namespace quillmar
