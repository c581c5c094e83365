#include "Core/FeatureID.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

struct FeatureInfo {
    FeatureID id;
    QString raw;
    FeatureCategory category;
    QString title;
    QString symbol;
    bool onByDefault;
    QString summary;
};

const std::array<FeatureInfo, kFeatureCount>& featureTable() {
    static const std::array<FeatureInfo, kFeatureCount> table{{
        {FeatureID::monitor, u"monitor"_s, FeatureCategory::monitor, u"System monitor"_s,
         u"gauge.with.dots.needle.67percent"_s, true,
         u"CPU, memory, disk, network and battery, with optional menu bar readouts."_s},
        {FeatureID::keepAwake, u"keepAwake"_s, FeatureCategory::display, u"Keep awake"_s,
         u"cup.and.heat.waves"_s, true,
         u"Stop your computer from sleeping, for a while, while an app runs or until you say so."_s},
        {FeatureID::quickToggles, u"quickToggles"_s, FeatureCategory::everyday, u"Quick toggles"_s,
         u"switch.2"_s, true,
         u"Dark mode, hidden files, desktop icons, lock, Trash and more in one click."_s},
        {FeatureID::sound, u"sound"_s, FeatureCategory::sound, u"Sound"_s, u"speaker.wave.2"_s, true,
         u"Switch speakers and microphones, and set the volume, without opening Settings."_s},
        {FeatureID::timer, u"timer"_s, FeatureCategory::everyday, u"Timer"_s, u"timer"_s, true,
         u"A countdown in the menu bar that tells you when time's up."_s},
        {FeatureID::windowLayout, u"windowLayout"_s, FeatureCategory::windows, u"Window layout"_s,
         u"rectangle.split.2x1"_s, true, u"Snap windows to halves, quarters and thirds with shortcuts."_s},
        {FeatureID::quitApps, u"quitApps"_s, FeatureCategory::windows, u"Quit apps"_s, u"xmark.app"_s, true,
         u"See every open app and quit them one by one or all at once."_s},
        {FeatureID::clipboard, u"clipboard"_s, FeatureCategory::clipboard, u"Clipboard history"_s,
         u"list.clipboard"_s, true, u"Search everything you copied, pin favorites and paste again."_s},
        {FeatureID::cleanLinks, u"cleanLinks"_s, FeatureCategory::clipboard, u"Clean links"_s,
         u"link.badge.plus"_s, true, u"Remove tracking parameters from links you copy."_s},
        {FeatureID::plainPaste, u"plainPaste"_s, FeatureCategory::clipboard, u"Paste as plain text"_s,
         u"doc.plaintext"_s, true, u"Paste without formatting using a shortcut."_s},
        {FeatureID::colorPicker, u"colorPicker"_s, FeatureCategory::capture, u"Color picker"_s,
         u"eyedropper"_s, true, u"Pick any color on screen and copy it as HEX, RGB, HSL or SwiftUI."_s},
        {FeatureID::textGrab, u"textGrab"_s, FeatureCategory::capture, u"Copy text from screen"_s,
         u"text.viewfinder"_s, true, u"Select part of the screen and copy the text or QR code in it."_s},
        {FeatureID::scratchpad, u"scratchpad"_s, FeatureCategory::everyday, u"Scratchpad"_s, u"note.text"_s,
         true, u"Quick notes in tabs that save themselves, with Markdown preview."_s},
        {FeatureID::ports, u"ports"_s, FeatureCategory::apps, u"Port manager"_s, u"network"_s, true,
         u"See which apps are listening on network ports and stop them."_s},
        {FeatureID::cleaner, u"cleaner"_s, FeatureCategory::apps, u"Cleaner"_s, u"sparkles"_s, true,
         u"Find caches, logs and build leftovers and move them to the Trash."_s},
        {FeatureID::uninstaller, u"uninstaller"_s, FeatureCategory::apps, u"Uninstaller"_s, u"trash"_s, true,
         u"Remove apps together with the files they leave behind."_s},
        {FeatureID::homebrew, u"homebrew"_s, FeatureCategory::apps, u"Homebrew"_s, u"mug"_s, true,
         u"Search, install, update and remove Homebrew tools and apps without a terminal."_s},
        {FeatureID::snippets, u"snippets"_s, FeatureCategory::input, u"Text snippets"_s, u"text.cursor"_s,
         true, u"Type a short trigger like ;sig and it expands into text."_s},
        {FeatureID::quitProtection, u"quitProtection"_s, FeatureCategory::input, u"Quit protection"_s,
         u"hand.raised"_s, false, u"Hold Ctrl+Q to quit, so a stray press never closes your work."_s},
        {FeatureID::mouseScroll, u"mouseScroll"_s, FeatureCategory::input, u"Mouse scroll direction"_s,
         u"computermouse"_s, false, u"Reverse scrolling for mice while the trackpad stays natural."_s},
        {FeatureID::island, u"island"_s, FeatureCategory::everyday, u"Island"_s,
         u"rectangle.topthird.inset.filled"_s, true,
         u"Music, timers, calendar, files and quick controls at the top center of the screen."_s},
        {FeatureID::cameraPreview, u"cameraPreview"_s, FeatureCategory::everyday, u"Camera preview"_s,
         u"web.camera"_s, true, u"Check how you look before a call in a small floating mirror."_s},
        {FeatureID::screenshot, u"screenshot"_s, FeatureCategory::capture, u"Screenshots"_s,
         u"camera.viewfinder"_s, true,
         u"Capture an area, window or screen, then mark it up, pin it or share it."_s},
        {FeatureID::screenRecording, u"screenRecording"_s, FeatureCategory::capture, u"Screen recording"_s,
         u"record.circle"_s, true,
         u"Record your screen with system audio and microphone, then trim and export."_s},
        {FeatureID::mediaTools, u"mediaTools"_s, FeatureCategory::capture, u"Media tools"_s, u"photo.stack"_s,
         true, u"Compress videos, convert images, add watermarks and make GIFs, all on your computer."_s},
        {FeatureID::commandBar, u"commandBar"_s, FeatureCategory::everyday, u"Command bar"_s,
         u"magnifyingglass"_s, true,
         u"Search apps, files, windows, clipboard and menu commands, or do quick math, from one field."_s},
        {FeatureID::quickPanel, u"quickPanel"_s, FeatureCategory::everyday, u"Quick panel"_s,
         u"square.grid.3x3"_s, true, u"A floating palette of your favorite tools on one shortcut."_s},
        {FeatureID::radialMenu, u"radialMenu"_s, FeatureCategory::everyday, u"Radial menu"_s,
         u"circle.grid.cross"_s, false, u"A wheel of apps, files and actions around your pointer."_s},
        {FeatureID::volumeMixer, u"volumeMixer"_s, FeatureCategory::sound, u"Volume mixer"_s,
         u"slider.vertical.3"_s, true,
         u"Set each app's volume, boost quiet ones and send them to different speakers."_s},
        {FeatureID::micTools, u"micTools"_s, FeatureCategory::sound, u"Microphone tools"_s, u"mic"_s, true,
         u"Pick your preferred microphone, set its level and mute it with a shortcut."_s},
        {FeatureID::outputSwitching, u"outputSwitching"_s, FeatureCategory::sound, u"Output switching"_s,
         u"headphones"_s, true,
         u"Switch speakers with a shortcut and lower the volume when headphones disconnect."_s},
        {FeatureID::musicBlocker, u"musicBlocker"_s, FeatureCategory::sound, u"Music launch blocker"_s,
         u"music.note"_s, false, u"Stop the Music app from opening when you press play."_s},
        {FeatureID::appSwitcher, u"appSwitcher"_s, FeatureCategory::windows, u"App switcher"_s,
         u"rectangle.on.rectangle"_s, true, u"Switch apps and windows with live previews and search."_s},
        {FeatureID::dockPreview, u"dockPreview"_s, FeatureCategory::windows, u"Dock previews"_s,
         u"dock.rectangle"_s, false,
         u"Hover a dock icon to see its windows, then switch, close or snap them."_s},
        {FeatureID::dockClicks, u"dockClicks"_s, FeatureCategory::windows, u"Dock clicks"_s,
         u"cursorarrow.click"_s, false,
         u"Click an open app's dock icon to minimize, hide or cycle its windows."_s},
        {FeatureID::maximizeButton, u"maximizeButton"_s, FeatureCategory::windows,
         u"Maximize with the green button"_s, u"arrow.up.left.and.arrow.down.right"_s, false,
         u"The green button fills the screen without making a new full-screen desktop."_s},
        {FeatureID::dragSnap, u"dragSnap"_s, FeatureCategory::windows, u"Snap by dragging"_s,
         u"rectangle.split.2x2"_s, false,
         u"Drag a window to a screen edge or corner, or hold a key and drag, to snap it."_s},
        {FeatureID::fixedSpaces, u"fixedSpaces"_s, FeatureCategory::windows, u"Fixed desktop order"_s,
         u"square.stack.3d.down.right"_s, false,
         u"Keep desktops in the order you set instead of most recently used."_s},
        {FeatureID::quitOnClose, u"quitOnClose"_s, FeatureCategory::windows, u"Quit on close"_s,
         u"xmark.square"_s, false, u"Quit chosen apps when their last window closes."_s},
        {FeatureID::closeProtection, u"closeProtection"_s, FeatureCategory::input, u"Close protection"_s,
         u"hand.raised.square"_s, false, u"Hold Ctrl+W to close, so a stray press never closes a window."_s},
        {FeatureID::smoothScroll, u"smoothScroll"_s, FeatureCategory::input, u"Smooth scrolling"_s,
         u"scroll"_s, false, u"Give your mouse wheel a fluid glide, with adjustable speed."_s},
        {FeatureID::linearScroll, u"linearScroll"_s, FeatureCategory::input, u"Linear scrolling"_s,
         u"line.3.horizontal"_s, false,
         u"Every wheel notch scrolls the same distance, however fast you spin."_s},
        {FeatureID::pointerAcceleration, u"pointerAcceleration"_s, FeatureCategory::input,
         u"No mouse acceleration"_s, u"cursorarrow.motionlines"_s, false,
         u"The pointer moves exactly as far as your mouse does."_s},
        {FeatureID::focusFollowsMouse, u"focusFollowsMouse"_s, FeatureCategory::input,
         u"Focus follows mouse"_s, u"cursorarrow.rays"_s, false,
         u"Bring the window under the pointer forward after a short pause."_s},
        {FeatureID::sidewaysScroll, u"sidewaysScroll"_s, FeatureCategory::input, u"Scroll sideways"_s,
         u"arrow.left.and.right"_s, false,
         u"Hold a key to turn the mouse wheel into horizontal scrolling."_s},
        {FeatureID::sideButtons, u"sideButtons"_s, FeatureCategory::input, u"Mouse side buttons"_s,
         u"arrowshape.turn.up.backward"_s, false,
         u"Use the Back and Forward buttons on your mouse in the file manager, browsers and more."_s},
        {FeatureID::mouseButtons, u"mouseButtons"_s, FeatureCategory::input, u"Mouse button shortcuts"_s,
         u"button.programmable"_s, false, u"Assign keys and gestures to extra mouse buttons."_s},
        {FeatureID::middleClick, u"middleClick"_s, FeatureCategory::input, u"Middle click"_s, u"hand.tap"_s,
         false, u"Press with three fingers on the trackpad to middle-click."_s},
        {FeatureID::clickFilter, u"clickFilter"_s, FeatureCategory::input, u"Double-click filter"_s,
         u"cursorarrow.click.badge.clock"_s, false,
         u"Ignore accidental double clicks from a worn mouse button."_s},
        {FeatureID::keyDebounce, u"keyDebounce"_s, FeatureCategory::input, u"Key debounce"_s,
         u"keyboard.badge.ellipsis"_s, false, u"Filter repeated letters from a worn keyboard."_s},
        {FeatureID::superKey, u"superKey"_s, FeatureCategory::input, u"Super key"_s, u"capslock"_s, false,
         u"Turn Caps Lock into a shortcut key with its own tap action."_s},
        {FeatureID::displays, u"displays"_s, FeatureCategory::display, u"Displays"_s, u"sun.max"_s, true,
         u"Set the brightness of every display, including external monitors."_s},
        {FeatureID::extraBrightness, u"extraBrightness"_s, FeatureCategory::display, u"Extra brightness"_s,
         u"sun.max.fill"_s, false, u"Go past full brightness on XDR displays."_s},
        {FeatureID::bluetoothSleep, u"bluetoothSleep"_s, FeatureCategory::display, u"Bluetooth on sleep"_s,
         u"antenna.radiowaves.left.and.right"_s, false,
         u"Turn Bluetooth off while your computer sleeps and back on when it wakes."_s},
        {FeatureID::fanControl, u"fanControl"_s, FeatureCategory::monitor, u"Fan control"_s, u"fan"_s, false,
         u"Set fan speeds yourself, by hand or with a temperature curve (beta)."_s},
        {FeatureID::speedTest, u"speedTest"_s, FeatureCategory::monitor, u"Speed test"_s, u"speedometer"_s,
         true, u"Check your internet speed from the panel."_s},
        {FeatureID::shelf, u"shelf"_s, FeatureCategory::clipboard, u"Shelf"_s, u"tray"_s, true,
         u"Park files, text and links while you drag, then drop them later."_s},
        {FeatureID::finderShortcuts, u"finderShortcuts"_s, FeatureCategory::clipboard,
         u"File manager shortcuts"_s, u"folder"_s, false,
         u"Cut and paste files with Ctrl+X and Ctrl+V, rename with F2, paste images as files."_s},
        {FeatureID::diskImageInstaller, u"diskImageInstaller"_s, FeatureCategory::apps,
         u"Disk image installer"_s, u"externaldrive.badge.plus"_s, true,
         u"Install an app from a disk image in one click and eject it."_s},
        {FeatureID::appUpdates, u"appUpdates"_s, FeatureCategory::apps, u"App updates"_s, u"arrow.down.app"_s,
         true, u"See which apps have updates and install them together."_s},
        {FeatureID::messagingDownloads, u"messagingDownloads"_s, FeatureCategory::apps,
         u"Messaging downloads"_s, u"tray.and.arrow.down"_s, true,
         u"Tidy files saved by chat apps with simple rules."_s},
        {FeatureID::cleaningMode, u"cleaningMode"_s, FeatureCategory::everyday, u"Cleaning mode"_s,
         u"bubbles.and.sparkles"_s, true, u"Lock the keyboard while you wipe it clean."_s},
        {FeatureID::aiAgents, u"aiAgents"_s, FeatureCategory::everyday, u"AI agent usage"_s, u"sparkle"_s,
         true, u"Follow Claude Code, Codex, OpenCode and Copilot usage, limits and live work."_s},
    }};
    return table;
}

struct CategoryInfo {
    FeatureCategory category;
    QString raw;
    QString title;
    QString symbol;
};

const std::array<CategoryInfo, kFeatureCategoryCount>& categoryTable() {
    static const std::array<CategoryInfo, kFeatureCategoryCount> table{{
        {FeatureCategory::monitor, u"monitor"_s, u"Monitor"_s, u"gauge.with.dots.needle.67percent"_s},
        {FeatureCategory::everyday, u"everyday"_s, u"Everyday"_s, u"sun.horizon"_s},
        {FeatureCategory::capture, u"capture"_s, u"Capture"_s, u"camera.viewfinder"_s},
        {FeatureCategory::sound, u"sound"_s, u"Sound"_s, u"speaker.wave.2"_s},
        {FeatureCategory::windows, u"windows"_s, u"Windows"_s, u"macwindow.on.rectangle"_s},
        {FeatureCategory::clipboard, u"clipboard"_s, u"Clipboard"_s, u"list.clipboard"_s},
        {FeatureCategory::input, u"input"_s, u"Keyboard and mouse"_s, u"keyboard"_s},
        {FeatureCategory::display, u"display"_s, u"Display"_s, u"sun.max"_s},
        {FeatureCategory::apps, u"apps"_s, u"Apps"_s, u"app.badge"_s},
    }};
    return table;
}

const FeatureInfo& info(FeatureID id) { return featureTable()[static_cast<size_t>(id)]; }
const CategoryInfo& info(FeatureCategory c) { return categoryTable()[static_cast<size_t>(c)]; }

}  // namespace

namespace FeatureCatalog {
const std::vector<FeatureID>& allFeatures() {
    static const std::vector<FeatureID> all = [] {
        std::vector<FeatureID> v;
        for (const auto& f : featureTable()) v.push_back(f.id);
        return v;
    }();
    return all;
}
const std::vector<FeatureCategory>& allCategories() {
    static const std::vector<FeatureCategory> all = [] {
        std::vector<FeatureCategory> v;
        for (const auto& c : categoryTable()) v.push_back(c.category);
        return v;
    }();
    return all;
}
}  // namespace FeatureCatalog

QString rawValue(FeatureID id) { return info(id).raw; }
std::optional<FeatureID> featureFromRaw(const QString& raw) {
    static const QHash<QString, FeatureID> byRaw = [] {
        QHash<QString, FeatureID> h;
        for (const auto& f : featureTable()) h.insert(f.raw, f.id);
        return h;
    }();
    auto it = byRaw.constFind(raw);
    if (it == byRaw.cend()) return std::nullopt;
    return it.value();
}
QString title(FeatureID id) { return info(id).title; }
QString symbol(FeatureID id) { return info(id).symbol; }
QString summary(FeatureID id) { return info(id).summary; }
FeatureCategory category(FeatureID id) { return info(id).category; }
bool isOnByDefault(FeatureID id) { return info(id).onByDefault; }

QString rawValue(FeatureCategory c) { return info(c).raw; }
std::optional<FeatureCategory> categoryFromRaw(const QString& raw) {
    for (const auto& c : categoryTable())
        if (c.raw == raw) return c.category;
    return std::nullopt;
}
QString title(FeatureCategory c) { return info(c).title; }
QString symbol(FeatureCategory c) { return info(c).symbol; }
std::vector<FeatureID> features(FeatureCategory c) {
    std::vector<FeatureID> out;
    for (const auto& f : featureTable())
        if (f.category == c) out.push_back(f.id);
    return out;
}

}  // namespace quillmar
