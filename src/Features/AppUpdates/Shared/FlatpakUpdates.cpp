#include "Features/AppUpdates/Shared/AppUpdates.h"

#include "Features/AppUpdates/Shared/AppVersion.h"

#include <QSet>

// The Flatpak channel's reading of what Flatpak offers.

namespace quillmar {

std::vector<AppUpdate> AppUpdates::flatpakUpdates(const QString& output,
                                                  const std::vector<InstalledBundle>& bundles) {
    std::vector<AppUpdate> out;
    QSet<QString> seen;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        const QString app = f.value(0).trimmed();
        if (app.isEmpty() || seen.contains(app)) continue;
        const QString version = f.value(1).trimmed();
        for (const InstalledBundle& b : bundles) {
            if (!b.isFlatpak() || b.bundleID != app) continue;
            // Flatpak lists a newer build; an older-looking version number is not offered.
            if (!version.isEmpty() && !b.shortVersion.isEmpty() &&
                AppVersion::compare(version, b.shortVersion) < 0)
                break;
            AppUpdate u;
            u.id = app;
            u.name = b.name;
            u.source = UpdateSource::appStore;
            u.installedVersion = b.shortVersion.isEmpty() ? b.build : b.shortVersion;
            u.availableVersion =
                version.isEmpty() || version == b.shortVersion ? QStringLiteral("New build") : version;
            u.appPath = b.path;
            u.bundleID = app;
            u.installation = b.flatpakInstallation.isEmpty() ? std::nullopt
                                                             : std::optional<QString>(b.flatpakInstallation);
            out.push_back(u);
            seen.insert(app);
            break;
        }
    }
    return out;
}

}  // namespace quillmar
