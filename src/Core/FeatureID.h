#pragma once

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace quillmar {

/// The nine groups in which the settings window shows the features.
enum class FeatureCategory {
    monitor,
    everyday,
    capture,
    sound,
    windows,
    clipboard,
    input,
    display,
    apps,
};

/// Every function the user can switch on or off, in catalogue order.
enum class FeatureID {
    monitor,
    keepAwake,
    quickToggles,
    sound,
    timer,
    windowLayout,
    quitApps,
    clipboard,
    cleanLinks,
    plainPaste,
    colorPicker,
    textGrab,
    scratchpad,
    ports,
    cleaner,
    uninstaller,
    homebrew,
    snippets,
    quitProtection,
    mouseScroll,
    island,
    cameraPreview,
    screenshot,
    screenRecording,
    mediaTools,
    commandBar,
    quickPanel,
    radialMenu,
    volumeMixer,
    micTools,
    outputSwitching,
    musicBlocker,
    appSwitcher,
    dockPreview,
    dockClicks,
    maximizeButton,
    dragSnap,
    fixedSpaces,
    quitOnClose,
    closeProtection,
    smoothScroll,
    linearScroll,
    pointerAcceleration,
    focusFollowsMouse,
    sidewaysScroll,
    sideButtons,
    mouseButtons,
    middleClick,
    clickFilter,
    keyDebounce,
    superKey,
    displays,
    extraBrightness,
    bluetoothSleep,
    fanControl,
    speedTest,
    shelf,
    finderShortcuts,
    diskImageInstaller,
    appUpdates,
    messagingDownloads,
    cleaningMode,
    aiAgents,
};

constexpr int kFeatureCount = 63;
constexpr int kFeatureCategoryCount = 9;

namespace FeatureCatalog {
/// All features in declaration order.
const std::vector<FeatureID>& allFeatures();
/// All categories in display order.
const std::vector<FeatureCategory>& allCategories();
}  // namespace FeatureCatalog

QString rawValue(FeatureID id);
std::optional<FeatureID> featureFromRaw(const QString& raw);
QString title(FeatureID id);
/// The symbol name drawn for the feature.
QString symbol(FeatureID id);
/// One sentence for the settings window and the onboarding.
QString summary(FeatureID id);
FeatureCategory category(FeatureID id);
/// Whether a fresh install starts with the feature on.
bool isOnByDefault(FeatureID id);

QString rawValue(FeatureCategory c);
std::optional<FeatureCategory> categoryFromRaw(const QString& raw);
QString title(FeatureCategory c);
QString symbol(FeatureCategory c);
/// The features of a category, in declaration order.
std::vector<FeatureID> features(FeatureCategory c);

}  // namespace quillmar

template <>
struct std::hash<quillmar::FeatureID> {
    size_t operator()(quillmar::FeatureID id) const noexcept { return static_cast<size_t>(id); }
};
