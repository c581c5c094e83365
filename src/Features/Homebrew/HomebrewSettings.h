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

/// What the package manager has installed, as its inventory lists it.
struct BrewInstalled {
    std::vector<BrewPackage> formulae, casks;
};

/// The package manager's outdated packages as updates: pinned ones and ones without a real
/// version to offer (empty, "latest") left out. A cask whose application was found among
/// `bundles` (by its path) is an update of that application, with the version the application
/// itself reports; a cask whose applications are all gone from where it put them is left to the
/// other sources; casks without an application and formulae are tools. The result also claims
/// every found application that an installed cask put there.
AppUpdates::PackageResult brewUpdates(const BrewInstalled& installed,
                                      const std::vector<BrewPackage>& outdated,
                                      const std::vector<InstalledBundle>& bundles);

}  // namespace quillmar
