#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar {

/// One formula (a command-line tool) or cask (an application) of the package manager.
struct BrewPackage {
    QString name;
    bool isCask = false;
    std::optional<QString> installed;
    std::optional<QString> latest;
    std::optional<QString> summary;
    std::optional<QString> displayName;
    std::optional<QUrl> homepage;
    QStringList appPaths;
    /// The cask's record lists what it installs, and none of it is an application (fonts,
    /// command-line tools). Without such a list nothing says it is no application.
    bool installsNoApp = false;
    bool isPinned = false;
    bool autoUpdates = false;
    bool installedOnRequest = true;
    bool isOutdated = false;

    /// "formula:name" or "cask:name".
    QString id() const { return (isCask ? QStringLiteral("cask:") : QStringLiteral("formula:")) + name; }
    /// The display name when there is one, else the name.
    QString label() const { return displayName.value_or(name); }
    /// Whether the package is an application for the windows that tell apps from tools: a cask,
    /// unless it says it installs none.
    bool isApp() const { return isCask && !installsNoApp; }
    bool operator==(const BrewPackage&) const = default;
};

/// What the inspector shows beyond the package itself.
struct BrewDetails {
    BrewPackage package;
    std::optional<QString> caveats;
    QStringList dependencies;
    std::optional<QString> license;
    std::optional<QString> tap;
    QStringList conflicts;
};

/// Readers of the package manager's version-2 JSON and search output. Outside data: unreadable
/// input gives none, a record without its name is skipped, a value of the wrong type is missing.
namespace BrewJson {
struct Inventory {
    std::vector<BrewPackage> formulae;
    std::vector<BrewPackage> casks;
};
/// `info --json=v2`; none when the text is no JSON object.
std::optional<Inventory> parseInfo(const QByteArray& text);
/// `outdated --json=v2`, sorted by name; none when the text is no JSON object.
std::optional<std::vector<BrewPackage>> parseOutdated(const QByteArray& text);
/// The first record of `info --json=v2 --formula|--cask NAME`.
std::optional<BrewDetails> parseDetails(const QByteArray& text, bool cask);
/// The names of `search` output: no header lines, no lines with spaces, valid tokens only.
std::vector<BrewPackage> parseNames(const QString& text, bool cask);
/// Exact name first, then names that start with the query, then names that contain it.
std::vector<BrewPackage> rank(std::vector<BrewPackage> packages, const QString& query);
/// Whether a text is safe to hand over as a package name.
bool isValidToken(const QString& text);
}  // namespace BrewJson

}  // namespace quillmar
