#pragma once

#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/Homebrew/BrewJson.h"

class QWidget;

namespace quillmar {

class Homebrew;

/// The package manager's sections of its settings page: where it is, its upgrade options, and
/// how passwords and proxies are handled.
QWidget* makeHomebrewSettings(Homebrew& brew);

/// How app updates asks the package manager about its packages and upgrades them.
AppUpdates::PackageChannel homebrewChannel(Homebrew& brew);

/// The package manager's outdated packages as updates: pinned ones and ones without a real
/// version to offer (empty, "latest") left out.
AppUpdates::PackageResult brewUpdates(const std::vector<BrewPackage>& installedCasks,
                                      const std::vector<BrewPackage>& outdated);

}  // namespace quillmar
