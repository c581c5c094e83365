#pragma once

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"
#include "Features/WindowLayout/SnapZones.h"

#include <QObject>
#include <QStringList>
#include <optional>

namespace quillmar {

/// The modifier chord of the move and resize drags.
enum class DragChord { controlOption, controlCommand, optionCommand, controlOptionCommand };
QString rawValue(DragChord chord);
std::optional<DragChord> dragChordFromRaw(const QString& raw);
/// The chord's keys as this desktop names them, "Ctrl+Alt" and so on.
QString glyphs(DragChord chord);
/// The chord as event modifier flags.
uint64_t eventFlags(DragChord chord);
const std::vector<DragChord>& allDragChords();

/// Every "windows." setting of the window features: the switcher, Dock previews and
/// clicks, the green button, snapping, the chord drag and quit on close. Each is read
/// once (validated and clamped) and written through on every assignment.
class WindowsPreferences : public QObject {
    Q_OBJECT
public:
    explicit WindowsPreferences(DefaultsStore& store);
    /// The instance over the standard defaults store.
    static WindowsPreferences& shared();

    // The enumerations are kept as their stored text; anything else reads as the default.
    /// "option" or "command".
    Setting<QString> switcherTrigger;
    /// "current" or "all".
    Setting<QString> switcherSpaces;
    Setting<bool> switcherCurrentDisplay;
    Setting<bool> switcherMinimized;
    Setting<bool> switcherHiddenApps;
    Setting<bool> switcherWindowlessApps;
    Setting<bool> switcherActionKeys;
    Setting<bool> switcherPreviews;
    /// Seconds, 0.2 ... 0.9.
    Setting<double> dockPreviewDelay;
    Setting<bool> dockPreviewCurrentSpace;
    /// "minimize", "hide" or "cycle".
    Setting<QString> dockClickAction;
    Setting<bool> maximizeRestores;
    Setting<QStringList> maximizeExcluded;
    Setting<bool> snapEdges;
    Setting<bool> snapSides;
    Setting<bool> snapCorners;
    /// "maximize" or "thirds".
    Setting<QString> snapTop;
    /// "off", "bottomHalf" or "thirds".
    Setting<QString> snapBottom;
    Setting<bool> snapRestoresSize;
    Setting<bool> dragMove;
    Setting<bool> dragResize;
    /// A `DragChord` raw value.
    Setting<QString> dragChord;
    Setting<QStringList> quitOnCloseApps;

    SnapZones::TopEdge snapTopValue() const;
    SnapZones::BottomEdge snapBottomValue() const;
    DragChord dragChordValue() const;
    /// The snapping options of the zone rule, from the sides, corners, top and bottom.
    SnapZones::Config snapConfig() const;

Q_SIGNALS:
    /// One of the four settings of `snapConfig` changed.
    void snapConfigChanged();
};

}  // namespace quillmar
