#pragma once

#include "Features/AppUpdates/Shared/AppUpdates.h"

class QWidget;

namespace quillmar {

class Homebrew;

/// The package manager's sections of its settings page: where it is, its upgrade options, and
/// how passwords and proxies are handled.
QWidget* makeHomebrewSettings(Homebrew& brew);

/// How app updates asks the package manager about its packages and upgrades them.
AppUpdates::PackageChannel homebrewChannel(Homebrew& brew);

}  // namespace quillmar
