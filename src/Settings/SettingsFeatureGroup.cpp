#include "Settings/SettingsFeatureGroup.h"
#include "Core/ShortcutAction.h"

#include <unordered_set>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

struct GroupRow {
    FeatureCategory category;
    QString title;
    std::vector<FeatureID> features;
};

const std::vector<GroupRow>& groupTable() {
    using F = FeatureID;
    using C = FeatureCategory;
    static const std::vector<GroupRow> table{
        {C::monitor, u"Live stats"_s, {F::monitor}},
        {C::monitor, u"Tools"_s, {F::speedTest, F::fanControl}},
        {C::everyday, u"Island"_s, {F::island, F::cameraPreview}},
        {C::everyday, u"Launch and search"_s, {F::commandBar, F::quickPanel, F::radialMenu}},
        {C::everyday, u"Helpers"_s, {F::quickToggles, F::timer, F::scratchpad, F::cleaningMode, F::aiAgents}},
        {C::capture, u"Screenshots and video"_s, {F::screenshot, F::screenRecording, F::mediaTools}},
        {C::capture, u"From the screen"_s, {F::textGrab, F::colorPicker}},
        {C::sound, u"Output"_s, {F::sound, F::outputSwitching, F::volumeMixer}},
        {C::sound, u"Microphone and music"_s, {F::micTools, F::musicBlocker}},
        {C::windows, u"Arrange"_s, {F::windowLayout, F::dragSnap, F::maximizeButton, F::appSwitcher}},
        {C::windows, u"Dock and desktops"_s, {F::dockPreview, F::dockClicks, F::fixedSpaces}},
        {C::windows, u"Quitting"_s, {F::quitApps, F::quitOnClose}},
        {C::clipboard, u"Clipboard"_s, {F::clipboard, F::plainPaste, F::cleanLinks}},
        {C::clipboard, u"Files"_s, {F::shelf, F::finderShortcuts}},
        {C::input, u"Typing"_s, {F::snippets, F::keyDebounce, F::superKey}},
        {C::input, u"Protection"_s, {F::quitProtection, F::closeProtection}},
        {C::input, u"Scrolling"_s, {F::smoothScroll, F::linearScroll, F::mouseScroll, F::sidewaysScroll}},
        {C::input,
         u"Pointer and buttons"_s,
         {F::pointerAcceleration, F::focusFollowsMouse, F::sideButtons, F::mouseButtons, F::middleClick,
          F::clickFilter}},
        {C::display, u"Energy"_s, {F::keepAwake, F::bluetoothSleep}},
        {C::display, u"Displays"_s, {F::displays, F::extraBrightness}},
        {C::apps, u"Apps"_s, {F::appUpdates, F::uninstaller, F::cleaner, F::homebrew}},
        {C::apps, u"Downloads and disks"_s, {F::messagingDownloads, F::diskImageInstaller}},
        {C::apps, u"Developer"_s, {F::ports}},
    };
    return table;
}

}  // namespace

std::vector<SettingsFeatureGroup> settingsGroups(FeatureCategory category) {
    std::vector<SettingsFeatureGroup> groups;
    std::unordered_set<FeatureID> named;
    for (const auto& row : groupTable()) {
        if (row.category != category) continue;
        SettingsFeatureGroup group{row.title, {}};
        for (FeatureID f : row.features) {
            named.insert(f);
            if (quillmar::category(f) == category) group.features.push_back(f);
        }
        groups.push_back(std::move(group));
    }
    SettingsFeatureGroup other{u"Other"_s, {}};
    for (FeatureID f : features(category))
        if (!named.contains(f)) other.features.push_back(f);
    groups.push_back(std::move(other));
    std::erase_if(groups, [](const SettingsFeatureGroup& g) { return g.features.empty(); });
    return groups;
}

std::vector<ShortcutAction> shortcutActions(FeatureID feature) {
    std::vector<ShortcutAction> actions;
    for (ShortcutAction action : ShortcutActions::all())
        if (quillmar::feature(action) == feature) actions.push_back(action);
    return actions;
}

}  // namespace quillmar
