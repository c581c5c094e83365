#pragma once

#include "Core/Setting.h"
#include "Core/Shortcut.h"

#include <optional>

namespace quillmar {

class DefaultsStore;
class Preferences;

/// The files.* preferences of the files module that the clipboard reads. One
/// instance lives with the clipboard store (over the same defaults as its
/// general preferences); every view reaches it there. Main thread only.
class FilesPreferences {
public:
    FilesPreferences(DefaultsStore& store, Preferences& preferences);
    FilesPreferences(const FilesPreferences&) = delete;
    FilesPreferences& operator=(const FilesPreferences&) = delete;

    DefaultsStore& defaults;
    Preferences& preferences;

    /// Unpinned clips older than this many days are dropped; below 1 keeps them.
    Setting<qint64> clipboardRetentionDays{defaults, QStringLiteral("files.clipboard.retentionDays"), 0};
    Setting<bool> clipboardClearOnSleep{defaults, QStringLiteral("files.clipboard.clearOnSleep"), false};
    Setting<bool> clipboardClearOnLock{defaults, QStringLiteral("files.clipboard.clearOnLock"), false};
    /// Copies marked transient or generated are not recorded.
    Setting<bool> clipboardSkipTransient{defaults, QStringLiteral("files.clipboard.skipTransient"), true};
    Setting<bool> clipboardPreviewPane{defaults, QStringLiteral("files.clipboard.previewPane"), true};
    /// Copied links may be looked up online for their title and icon.
    Setting<bool> clipboardLinkPreviews{defaults, QStringLiteral("files.clipboard.linkPreviews"), false};

    /// Seconds after the last copy at which the pasteboard is cleared; below 1
    /// never. Until the key is first written, the older minutes setting × 60.
    qint64 clipboardAutoClearSeconds() const;
    /// Also keeps the older minutes setting in step (0 unless whole minutes).
    void setClipboardAutoClearSeconds(qint64 seconds);
    static inline const QString autoClearSecondsKey = QStringLiteral("files.clipboard.autoClearSeconds");
    /// Announces changes of the auto-clear delay.
    SettingSignals autoClearChanged;

    /// The snippet picker's own global shortcut: Ctrl+Alt+X until the key is first
    /// written; empty data (after "Clear") means none, and the default stays away.
    std::optional<Shortcut> snippetMenuShortcut() const;
    /// Writes at once: the shortcut as JSON data, or empty data for none.
    void setSnippetMenuShortcut(const std::optional<Shortcut>& shortcut);
    static Shortcut defaultSnippetMenuShortcut() {
        return Shortcut{7, ShortcutModifier::control | ShortcutModifier::option, QStringLiteral("X")};
    }
    static inline const QString snippetMenuShortcutKey = QStringLiteral("files.snippets.menuShortcut");
};

}  // namespace quillmar
