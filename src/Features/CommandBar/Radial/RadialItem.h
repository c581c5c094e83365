#pragma once

#include "Features/CommandBar/Radial/RadialStore.h"

#include <QIcon>
#include <optional>
#include <vector>

namespace quillmar {

/// A slice made ready to draw: its label, icon and state at the moment the wheel
/// opened. Slices whose target cannot be used now resolve to nothing and are hidden.
struct RadialItem {
    RadialSlice slice;
    QString title;
    /// The file-system icon of an app, file or folder; drawn instead of the symbol.
    QIcon image;
    QString symbol;
    bool isOn = false;
    std::vector<RadialItem> children;

    const QUuid& id() const { return slice.id; }

    /// The item of a slice at `depth` (0 for a wheel's own slices, 1 inside a submenu).
    static std::optional<RadialItem> resolve(const RadialSlice& slice, int depth);
    /// Items of the first eight slices that resolve, in order.
    static std::vector<RadialItem> resolveAll(const std::vector<RadialSlice>& slices, int depth);
    /// Opens or runs the target; returns at once.
    void perform() const;
};

/// Icons of files, folders and application entries, kept by path.
namespace RadialIcons {
QIcon icon(const QString& path);
}  // namespace RadialIcons

}  // namespace quillmar
