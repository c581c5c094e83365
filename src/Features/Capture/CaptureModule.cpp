#include "Features/Capture/CaptureModule.h"

#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Features/Capture/Annotate/AnnotationEditor.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureSelector.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/CaptureSettingsPages.h"
#include "Features/Capture/Media/MediaToolsWindow.h"
#include "Features/Capture/Recents/RecentCaptures.h"
#include "Features/Capture/Recents/RecentCapturesPalette.h"
#include "Features/Capture/Record/RecordingControls.h"
#include "Features/Capture/Record/RecordingEditor.h"
#include "Features/Capture/Record/RecordingRecovery.h"
#include "Features/Capture/Record/ScreenRecorder.h"
#include "Features/Capture/Scroll/ScrollingCapture.h"
#include "Features/Capture/Thumbnail/CaptureNeighbours.h"
#include "Features/TextGrab/TextGrab.h"
#include "Platform/DesktopSession.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
bool recorderIdle() { return ScreenRecorder::shared().state().kind == ScreenRecorder::State::Kind::idle; }
}  // namespace

CaptureModule::CaptureModule() {
    // The recorder puts its controls up and down without knowing them.
    ScreenRecorder::Environment& e = ScreenRecorder::shared().environment();
    e.showControls = [](const RecordTarget& target) { RecordingControls::shared().show(target); };
    e.closeControls = [] { RecordingControls::shared().close(); };
}

CaptureModule* CaptureModule::instance() {
    return dynamic_cast<CaptureModule*>(FeatureModules::module(FeatureID::screenshot));
}

const std::vector<FeatureID>& CaptureModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::screenshot, FeatureID::screenRecording,
                                             FeatureID::mediaTools};
    return list;
}

std::vector<CaptureMode> CaptureModule::availableModes() const {
    const FeatureStore& store = m_store ? *m_store : FeatureStore::shared();
    std::vector<CaptureMode> modes;
    if (store.isEnabled(FeatureID::screenshot))
        modes.insert(modes.end(),
                     {CaptureMode::area, CaptureMode::window, CaptureMode::screen, CaptureMode::scrolling});
    if (store.isEnabled(FeatureID::screenRecording) && recorderIdle()) modes.push_back(CaptureMode::record);
    if (store.isEnabled(FeatureID::textGrab)) modes.push_back(CaptureMode::text);
    if (store.isEnabled(FeatureID::colorPicker)) modes.push_back(CaptureMode::color);
    return modes;
}

namespace {

/// Where only the desktop reads the screen (a Wayland portal), a still is the whole screen as the
/// desktop hands it over, saved as every full-screen capture is.
void takeDesktopScreenshot() {
    static bool s_waiting = false;
    if (s_waiting) return;  // the desktop's dialog for the first may still be open
    s_waiting = true;
    Platform::services().screenCapture->requestScreenshot([](Platform::CaptureImage shot) {
        s_waiting = false;
        if (!shot.ok()) return sayWhyNoStill(shot);
        CaptureOutput::deliver(shot.image, shot.scale, CaptureMode::screen, std::nullopt);
    });
}

}  // namespace

void CaptureModule::openSelector(CaptureMode mode) {
    const std::vector<CaptureMode> modes = availableModes();
    if (modes.empty()) return;
    Platform::ScreenCapture& capture = *Platform::services().screenCapture;
    // The desktop's portal chooses the screen to record (and asks the user) itself; without a
    // still of the desktop to select over, there is no area for our selector to pick either.
    if (mode == CaptureMode::record && capture.recordsThroughDesktop() &&
        !capture.asksDesktopForScreenshots() &&
        std::find(modes.begin(), modes.end(), CaptureMode::record) != modes.end()) {
        const auto displays = capture.displays();
        if (!displays.empty())
            ScreenRecorder::shared().start(RecordTarget::screenOf(displays.front().displayID));
        return;
    }
    // A portal that takes stills but casts nothing records nothing: the selector over its still
    // could only take a screenshot, so the reason is told instead.
    if (mode == CaptureMode::record && capture.asksDesktopForScreenshots() &&
        !capture.recordsThroughDesktop() &&
        std::find(modes.begin(), modes.end(), CaptureMode::record) != modes.end()) {
        HUD::show(u"Couldn't start the recording"_s, u"exclamationmark.triangle"_s,
                  Platform::DesktopSession::screenRecordingUnavailableReason(), HUD::Stay::failure);
        return;
    }
    if (mode == CaptureMode::screen && capture.asksDesktopForScreenshots() &&
        std::find(modes.begin(), modes.end(), CaptureMode::screen) != modes.end())
        return takeDesktopScreenshot();
    // Where only the desktop reads the screen, the selector first asks it for a still.
    const qint64 changeCount = Platform::services().pasteboard->changeCount();
    CaptureSelector::Request request;
    request.modes = modes;
    request.initialMode = std::find(modes.begin(), modes.end(), mode) != modes.end() ? mode : modes.front();
    request.handler = [changeCount](const SelectorOutcome& outcome) {
        // Looked up again: the module list may have gone while the desktop's dialog was open.
        if (CaptureModule* module = instance()) module->handle(outcome, changeCount);
    };
    CaptureSelector::shared().begin(std::move(request));
}

void CaptureModule::handle(const SelectorOutcome& outcome, qint64 changeCount) {
    switch (outcome.kind) {
        case SelectorOutcome::Kind::image:
            CaptureOutput::deliver(outcome.image, outcome.scale, outcome.imageKind, outcome.app);
            return;
        case SelectorOutcome::Kind::text: TextGrab::recognize(outcome.image, changeCount); return;
        case SelectorOutcome::Kind::color:
            if (outcome.color && recordColor) recordColor(*outcome.color);
            return;
        case SelectorOutcome::Kind::scrolling:
            if (outcome.scroll)
                ScrollingCapture::shared().start(outcome.scroll->displayID, outcome.scroll->rect);
            return;
        case SelectorOutcome::Kind::record:
            if (outcome.record) ScreenRecorder::shared().start(*outcome.record);
            return;
        case SelectorOutcome::Kind::cancelled: return;
    }
}

bool CaptureModule::perform(ShortcutAction action) {
    CaptureSelector& selector = CaptureSelector::shared();
    switch (action) {
        case ShortcutAction::captureScreen: {
            // The shortcut again during a scrolling capture finishes it (the
            // Screenshots page promises so) rather than opening a second selector.
            if (ScrollingCapture::shared().isActive()) {
                ScrollingCapture::shared().finish();
                return true;
            }
            if (selector.isActive()) {
                selector.finish(SelectorOutcome::cancelled());
                return true;
            }
            auto mode = captureModeFromRaw(CaptureSettings::shared().lastModeRaw.get());
            if (!mode || *mode == CaptureMode::record) mode = CaptureMode::area;
            openSelector(*mode);
            return true;
        }
        case ShortcutAction::recordScreen:
            if (!recorderIdle()) {
                ScreenRecorder::shared().stop();
            } else if (selector.isActive()) {
                selector.select(CaptureMode::record);
            } else {
                openSelector(CaptureMode::record);
            }
            return true;
        default: return false;
    }
}

void CaptureModule::apply(FeatureStore& store) {
    m_store = &store;
    const bool screenshot = store.isEnabled(FeatureID::screenshot);
    CaptureNeighbours::install();
    CaptureNeighbours::screenshotSwitched(screenshot);
    if (!showRecents) showRecents = [] { RecentCapturesPalette::shared().show(); };
    if (!recentCount) recentCount = [] { return int(RecentCaptures::shared().entries().size()); };
    if (!openMediaTools) openMediaTools = [] { MediaTools::open(); };
    if (!annotateFile) annotateFile = [] { AnnotationEditor::chooseAndOpen(); };
    if (!annotateClipboard) annotateClipboard = [] { AnnotationEditor::openClipboardImage(); };
    const bool recording = store.isEnabled(FeatureID::screenRecording);
    const bool media = store.isEnabled(FeatureID::mediaTools);
    if (m_screenshotOn && !screenshot) {
        CaptureSelector& selector = CaptureSelector::shared();
        // A selector opened by text recognition alone stays.
        if (selector.isActive() && selector.modes().size() >= 2)
            selector.finish(SelectorOutcome::cancelled());
        for (const auto& close : closeScreenshotWindows)
            if (close) close();
    }
    if (m_recordingOn && !recording) {
        ScreenRecorder::shared().stop();
        RecordingEditor::closeAll();
    }
    if (!m_offeredRecovery) {
        // A recording that a crash cut short is offered once the desktop has settled.
        m_offeredRecovery = true;
        QTimer::singleShot(1500, [] { RecordingRecovery::offer(); });
    }
    if (m_mediaOn && !media) MediaTools::close();
    m_screenshotOn = screenshot;
    m_recordingOn = recording;
    m_mediaOn = media;
}

std::vector<ModuleSettingsPage> CaptureModule::settingsPages() const {
    return {
        ModuleSettingsPage{u"capture.screenshots"_s,
                           u"Screenshots"_s,
                           u"camera.viewfinder"_s,
                           {FeatureID::screenshot},
                           [] { return makeScreenshotSettingsPage(); }},
        ModuleSettingsPage{u"capture.recording"_s,
                           u"Screen recording"_s,
                           u"record.circle"_s,
                           {FeatureID::screenRecording},
                           [] { return makeRecordingSettingsPage(); }},
        ModuleSettingsPage{u"capture.media"_s,
                           u"Media tools"_s,
                           u"photo.stack"_s,
                           {FeatureID::mediaTools},
                           [] { return makeMediaToolsSettingsPage(); }},
    };
}

std::vector<PanelAction> CaptureModule::panelActions() const {
    auto* self = const_cast<CaptureModule*>(this);
    auto selectorAction = [self](CaptureMode mode) { return [self, mode] { self->openSelector(mode); }; };
    // An action whose window does not exist on this desktop says so instead of doing nothing.
    auto orUnavailable = [](const std::function<void()>& action,
                            const QString& what) -> std::function<void()> {
        if (action) return action;
        return [what] { HUD::show(what + u" is not available yet"_s, u"exclamationmark.triangle"_s); };
    };
    // Where no single window can be captured, no line promises one.
    const QString noWindows = Platform::services().screenCapture
                                  ? Platform::services().screenCapture->windowCaptureUnavailableReason()
                                  : QString();
    const bool windows = noWindows.isEmpty();
    std::vector<PanelAction> list;
    list.push_back(
        PanelAction{u"capture.screenshot"_s, u"Take a screenshot"_s,
                    windows ? u"Area, window, screen, text or color"_s : u"Area, screen, text or color"_s,
                    u"camera.viewfinder"_s, FeatureID::screenshot, ShortcutAction::captureScreen, true,
                    selectorAction(CaptureMode::area)});
    list.push_back(PanelAction{u"capture.window"_s, u"Capture a window"_s,
                               windows ? u"Click any window, shadow included"_s : noWindows, u"macwindow"_s,
                               FeatureID::screenshot, std::nullopt, true,
                               selectorAction(CaptureMode::window)});
    list.push_back(PanelAction{u"capture.scrolling"_s, u"Scrolling capture"_s,
                               u"Stitch a long page into one image"_s, u"arrow.up.and.down.text.horizontal"_s,
                               FeatureID::screenshot, std::nullopt, true,
                               selectorAction(CaptureMode::scrolling)});
    if (recorderIdle()) {
        list.push_back(
            PanelAction{u"capture.record"_s, u"Record the screen"_s,
                        windows ? u"Area, window or screen, with sound"_s : u"Area or screen, with sound"_s,
                        u"record.circle"_s, FeatureID::screenRecording, ShortcutAction::recordScreen, true,
                        selectorAction(CaptureMode::record)});
    } else {
        const bool paused = ScreenRecorder::shared().state().kind == ScreenRecorder::State::Kind::paused;
        list.push_back(PanelAction{u"capture.record"_s, u"Stop recording"_s,
                                   paused ? u"Paused"_s : u"Recording"_s, u"stop.circle"_s,
                                   FeatureID::screenRecording, ShortcutAction::recordScreen, true,
                                   [] { ScreenRecorder::shared().stop(); }});
    }
    const int recent = recentCount ? recentCount() : 0;
    list.push_back(PanelAction{
        u"capture.recent"_s, u"Recent captures"_s,
        recent == 0 ? u"Your last screenshots and recordings"_s
                    : QString::number(recent) + u" capture"_s + (recent == 1 ? QString() : u"s"_s),
        u"clock.arrow.circlepath"_s, FeatureID::screenshot, std::nullopt, true,
        orUnavailable(showRecents, u"Recent captures"_s)});
    list.push_back(PanelAction{u"capture.annotate"_s, u"Annotate an image"_s, u"Mark up any image file"_s,
                               u"pencil.tip.crop.circle"_s, FeatureID::screenshot, std::nullopt, true,
                               orUnavailable(annotateFile, u"The annotation editor"_s)});
    list.push_back(PanelAction{u"capture.clipboard"_s, u"Annotate copied image"_s,
                               u"Mark up the image on your clipboard"_s, u"list.clipboard"_s,
                               FeatureID::screenshot, std::nullopt, true,
                               orUnavailable(annotateClipboard, u"The annotation editor"_s)});
    list.push_back(PanelAction{u"capture.media"_s, u"Media tools"_s,
                               u"Compress, convert, watermark, GIF and text"_s, u"photo.stack"_s,
                               FeatureID::mediaTools, std::nullopt, true,
                               orUnavailable(openMediaTools, u"Media tools"_s)});
    return list;
}

void CaptureModule::shutdown() {
    // The emergency path: each segment is kept as a movie of its own.
    ScreenRecorder::shared().stopForQuit();
    // Deliveries first: they hand their items to the recents, which then finish.
    CaptureOutput::drain();
    CaptureNeighbours::shutdown();
}

}  // namespace quillmar
