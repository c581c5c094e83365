#include "Features/Files/FilesPreferences.h"

#include "Core/DefaultsStore.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"

namespace quillmar {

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

}  // namespace quillmar
