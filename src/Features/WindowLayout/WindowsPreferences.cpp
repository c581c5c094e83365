#include "Features/WindowLayout/WindowsPreferences.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

Setting<QString>::Clamp oneOf(QStringList allowed) {
    const QString fallback = allowed.front();
    return [allowed, fallback](QString value) { return allowed.contains(value) ? value : fallback; };
}

double clampDelay(double v) { return std::isnan(v) ? 0.3 : std::clamp(v, 0.2, 0.9); }

struct ChordRow {
    DragChord chord;
    const char* raw;
    const char* glyphs;
};
// Named as this desktop's keys: the command flag is the Super key.
constexpr ChordRow kChords[] = {
    {DragChord::controlOption, "controlOption", "Ctrl+Alt"},
    {DragChord::controlCommand, "controlCommand", "Ctrl+Super"},
    {DragChord::optionCommand, "optionCommand", "Alt+Super"},
    {DragChord::controlOptionCommand, "controlOptionCommand", "Ctrl+Alt+Super"},
};

}  // namespace

QString rawValue(DragChord chord) { return QString::fromLatin1(kChords[size_t(chord)].raw); }

std::optional<DragChord> dragChordFromRaw(const QString& raw) {
    for (const auto& row : kChords)
        if (raw == QLatin1String(row.raw)) return row.chord;
    return std::nullopt;
}

QString glyphs(DragChord chord) { return QString::fromUtf8(kChords[size_t(chord)].glyphs); }

uint64_t eventFlags(DragChord chord) {
    using namespace Platform::EventFlags;
    switch (chord) {
        case DragChord::controlOption: return control | option;
        case DragChord::controlCommand: return control | command;
        case DragChord::optionCommand: return option | command;
        case DragChord::controlOptionCommand: return control | option | command;
    }
    return control | option;
}

const std::vector<DragChord>& allDragChords() {
    static const std::vector<DragChord> all{DragChord::controlOption, DragChord::controlCommand,
                                            DragChord::optionCommand, DragChord::controlOptionCommand};
    return all;
}

WindowsPreferences::WindowsPreferences(DefaultsStore& store)
    : switcherTrigger(store, u"windows.switcher.trigger"_s, u"option"_s, oneOf({u"option"_s, u"command"_s})),
      switcherSpaces(store, u"windows.switcher.spaces"_s, u"all"_s, oneOf({u"all"_s, u"current"_s})),
      switcherCurrentDisplay(store, u"windows.switcher.currentDisplay"_s, false),
      switcherMinimized(store, u"windows.switcher.minimized"_s, true),
      switcherHiddenApps(store, u"windows.switcher.hiddenApps"_s, true),
      switcherWindowlessApps(store, u"windows.switcher.windowlessApps"_s, true),
      switcherActionKeys(store, u"windows.switcher.actionKeys"_s, true),
      switcherPreviews(store, u"windows.switcher.previews"_s, true),
      dockPreviewDelay(store, u"windows.dockPreview.delay"_s, 0.3, clampDelay),
      dockPreviewCurrentSpace(store, u"windows.dockPreview.currentSpace"_s, false),
      dockClickAction(store, u"windows.dockClicks.action"_s, u"minimize"_s,
                      oneOf({u"minimize"_s, u"hide"_s, u"cycle"_s})),
      maximizeRestores(store, u"windows.maximize.restores"_s, true),
      maximizeExcluded(store, u"windows.maximize.excluded"_s, {}),
      snapEdges(store, u"windows.snap.edges"_s, true),
      snapSides(store, u"windows.snap.sides"_s, true),
      snapCorners(store, u"windows.snap.corners"_s, true),
      snapTop(store, u"windows.snap.top"_s, u"maximize"_s, oneOf({u"maximize"_s, u"thirds"_s})),
      snapBottom(store, u"windows.snap.bottom"_s, u"off"_s, oneOf({u"off"_s, u"bottomHalf"_s, u"thirds"_s})),
      snapRestoresSize(store, u"windows.snap.restoresSize"_s, true),
      dragMove(store, u"windows.drag.move"_s, true),
      dragResize(store, u"windows.drag.resize"_s, true),
      dragChord(
          store, u"windows.drag.chord"_s, u"controlOption"_s,
          oneOf({u"controlOption"_s, u"controlCommand"_s, u"optionCommand"_s, u"controlOptionCommand"_s})),
      quitOnCloseApps(store, u"windows.quitOnClose.apps"_s, {}) {
    for (SettingSignals* s :
         std::initializer_list<SettingSignals*>{&snapSides, &snapCorners, &snapTop, &snapBottom})
        connect(s, &SettingSignals::changed, this, &WindowsPreferences::snapConfigChanged);
}

WindowsPreferences& WindowsPreferences::shared() {
    // One instance per standard store, so that a store swapped in (tests) is followed.
    static std::unique_ptr<WindowsPreferences> instance;
    static QPointer<DefaultsStore>
        over;  // cleared when the store goes, so a new one at the same address is seen
    DefaultsStore& standard = DefaultsStore::standard();
    if (!instance || !over || over != &standard) {
        instance = std::make_unique<WindowsPreferences>(standard);
        over = &standard;
    }
    return *instance;
}

SnapZones::TopEdge WindowsPreferences::snapTopValue() const {
    return SnapZones::topEdgeFromRaw(snapTop.get()).value_or(SnapZones::TopEdge::maximize);
}

SnapZones::BottomEdge WindowsPreferences::snapBottomValue() const {
    return SnapZones::bottomEdgeFromRaw(snapBottom.get()).value_or(SnapZones::BottomEdge::off);
}

DragChord WindowsPreferences::dragChordValue() const {
    return dragChordFromRaw(dragChord.get()).value_or(DragChord::controlOption);
}

SnapZones::Config WindowsPreferences::snapConfig() const {
    return {snapSides.get(), snapCorners.get(), snapTopValue(), snapBottomValue()};
}

}  // namespace quillmar
