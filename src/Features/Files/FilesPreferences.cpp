#include "Features/Files/FilesPreferences.h"

#include "Core/DefaultsRules.h"
#include "Core/DefaultsStore.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"

#include <QDir>

namespace quillmar {

namespace {
// A backup restored on a fresh home is judged by these before anything here has been stored:
// the clearing time reaches the longest the clipboard page offers (an hour), and the snippet
// menu's shortcut is one (or empty data, for none).
[[maybe_unused]] const bool s_filesStoresDeclared =
    DefaultsStore::declare(FilesPreferences::autoClearSecondsKey, DefaultsRules::integer(0, 3600)) &&
    DefaultsStore::declare(
        FilesPreferences::snippetMenuShortcutKey, DefaultsRules::data([](const QByteArray& bytes) {
            return bytes.isEmpty() || ShortcutStore::decode(bytes) ? QString()
                                                                   : QStringLiteral("damaged shortcut");
        }));
}  // namespace

FilesPreferences::FilesPreferences(DefaultsStore& store, Preferences& prefs)
    : defaults(store), preferences(prefs) {}

qint64 FilesPreferences::clipboardAutoClearSeconds() const {
    if (auto stored = defaults.integer(autoClearSecondsKey)) return *stored;
    const qint64 minutes = preferences.clipboardAutoClearMinutes.get();
    return minutes < 1 ? 0 : minutes * 60;
}

void FilesPreferences::setClipboardAutoClearSeconds(qint64 seconds) {
    const bool differs = clipboardAutoClearSeconds() != seconds;
    defaults.set(autoClearSecondsKey, QVariant::fromValue<qint64>(seconds));
    preferences.clipboardAutoClearMinutes.set(seconds > 0 && seconds % 60 == 0 ? seconds / 60 : 0);
    if (differs) Q_EMIT autoClearChanged.changed();
}

std::optional<Shortcut> FilesPreferences::snippetMenuShortcut() const {
    const std::optional<QByteArray> data = defaults.data(snippetMenuShortcutKey);
    if (!data) return defaultSnippetMenuShortcut();
    return ShortcutStore::decode(*data);
}

void FilesPreferences::setSnippetMenuShortcut(const std::optional<Shortcut>& shortcut) {
    defaults.set(snippetMenuShortcutKey, shortcut ? ShortcutStore::encode(*shortcut) : QByteArray());
}

QString FilesPreferences::rawValue(ShelfTrigger trigger) {
    switch (trigger) {
        case ShelfTrigger::drag: return QStringLiteral("drag");
        case ShelfTrigger::shake: return QStringLiteral("shake");
        case ShelfTrigger::edge: return QStringLiteral("edge");
        case ShelfTrigger::manual: return QStringLiteral("manual");
    }
    return {};
}

std::optional<FilesPreferences::ShelfTrigger> FilesPreferences::shelfTriggerFromRaw(const QString& raw) {
    for (ShelfTrigger t : {ShelfTrigger::drag, ShelfTrigger::shake, ShelfTrigger::edge, ShelfTrigger::manual})
        if (rawValue(t) == raw) return t;
    return std::nullopt;
}

FilesPreferences::ShelfTrigger FilesPreferences::shelfTrigger() const {
    return shelfTriggerFromRaw(shelfTriggerRaw.get()).value_or(ShelfTrigger::drag);
}

void FilesPreferences::setShelfTrigger(ShelfTrigger trigger) { shelfTriggerRaw.set(rawValue(trigger)); }

const std::vector<std::pair<int, QString>>& FilesPreferences::renameKeys() {
    static const std::vector<std::pair<int, QString>> keys{
        {122, QStringLiteral("F1")},  {120, QStringLiteral("F2")},  {99, QStringLiteral("F3")},
        {118, QStringLiteral("F4")},  {96, QStringLiteral("F5")},   {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},   {100, QStringLiteral("F8")},  {101, QStringLiteral("F9")},
        {109, QStringLiteral("F10")}, {103, QStringLiteral("F11")}, {111, QStringLiteral("F12")}};
    return keys;
}

QString FilesPreferences::renameLabel(qint64 code) {
    for (const auto& [key, label] : renameKeys())
        if (key == code) return label;
    return QStringLiteral("F2");
}

QString FilesPreferences::rawValue(InstallLocation location) {
    return location == InstallLocation::currentUser ? QStringLiteral("currentUser")
                                                    : QStringLiteral("allUsers");
}

FilesPreferences::InstallLocation FilesPreferences::dmgInstallLocation() const {
    return dmgInstallLocationRaw.get() == QStringLiteral("currentUser") ? InstallLocation::currentUser
                                                                        : InstallLocation::allUsers;
}

void FilesPreferences::setDmgInstallLocation(InstallLocation location) {
    dmgInstallLocationRaw.set(rawValue(location));
}

QString FilesPreferences::folder(InstallLocation location, const QString& home) {
    if (location == InstallLocation::allUsers) return QStringLiteral("/opt/Applications");
    return (home.isEmpty() ? QDir::homePath() : home) + QStringLiteral("/Applications");
}

}  // namespace quillmar
