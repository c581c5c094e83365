#pragma once

#include "Features/Island/Views/IslandWindowModel.h"

class QWidget;

namespace quillmar {

class IslandController;

/// The page of each section of the expanded island.
namespace IslandPages {
/// A new page for `section`, or null when the section has no page here.
QWidget* make(IslandSection section, const IslandActions& actions, IslandController* controller,
              QWidget* parent);
/// Closes the island and opens the island's settings.
void openSettings(const IslandActions& actions);
}  // namespace IslandPages

}  // namespace quillmar
