#pragma once

#include "Core/FeatureModule.h"
#include "Features/Capture/CaptureModels.h"
#include "Features/ColorPicker/ColorPicker.h"

#include <QPointer>
#include <functional>
#include <vector>

namespace quillmar {

struct SelectorOutcome;

/// Screenshots, screen recording and the media tools: the two shortcut
/// actions, the panel's capture actions, the settings pages, and the routing of
/// each selector outcome to delivery, text recognition or the colour picker.
class CaptureModule : public FeatureModule {
public:
    CaptureModule();
    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    void shutdown() override;

    /// The modes the enabled features allow, in selector order.
    std::vector<CaptureMode> availableModes() const;
    /// Opens the selector, starting on `mode` when it is offered.
    void openSelector(CaptureMode mode);
    /// Routes one outcome of the module's selector.
    void handle(const SelectorOutcome& outcome, qint64 changeCount);

    /// Records a picked colour (the application's colour picker; set at start-up).
    std::function<void(const ColorPicker::Sample&)> recordColor;
    /// Closes what belongs to screenshots when the feature goes off (thumbnails,
    /// pins, editors, the recents palette register theirs).
    std::vector<std::function<void()>> closeScreenshotWindows;
    /// The number of recent captures, for the panel's subtitle (set by the recents).
    std::function<int()> recentCount;
    /// Open the recents palette, the annotation editor and the media tools.
    std::function<void()> showRecents;
    std::function<void()> annotateFile;
    std::function<void()> annotateClipboard;
    std::function<void()> openMediaTools;

    /// The one instance the module list holds.
    static CaptureModule* instance();

private:
    QPointer<FeatureStore> m_store;  // guarded: the store it was applied with may go first
    bool m_screenshotOn = false;
    bool m_recordingOn = false;
    bool m_mediaOn = false;
    bool m_offeredRecovery = false;
};

}  // namespace quillmar
