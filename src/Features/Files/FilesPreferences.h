#pragma once

#include "Base/Shortcut.h"
#include "Core/Setting.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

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
    Setting<qint64> clipboardRetentionDays{defaults,
                                           QStringLiteral("files.clipboard.retentionDays"),
                                           0,
                                           {},
                                           SettingRange::within<qint64>(0, 365)};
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

    /// What summons the shelf while something is dragged.
    enum class ShelfTrigger { drag, shake, edge, manual };
    static QString rawValue(ShelfTrigger trigger);
    static std::optional<ShelfTrigger> shelfTriggerFromRaw(const QString& raw);
    /// A missing or unknown stored value reads as drag.
    ShelfTrigger shelfTrigger() const;
    void setShelfTrigger(ShelfTrigger trigger);
    Setting<QString> shelfTriggerRaw{defaults, QStringLiteral("files.shelf.trigger"), QStringLiteral("drag")};
    /// Drags from these applications never summon the shelf.
    Setting<QStringList> shelfExcludedApps{defaults, QStringLiteral("files.shelf.excludedApps"), {}};
    /// Items leave the shelf after another application took them by drag.
    Setting<bool> shelfRemoveAfterDragOut{defaults, QStringLiteral("files.shelf.removeAfterDragOut"), false};
    Setting<bool> shelfHideWhenEmptied{defaults, QStringLiteral("files.shelf.hideWhenEmptied"), true};

    /// File-manager shortcuts: which of them act while a file manager is in front.
    Setting<bool> finderCutPaste{defaults, QStringLiteral("files.finder.cutPaste"), true};
    Setting<bool> finderRename{defaults, QStringLiteral("files.finder.rename"), true};
    /// The virtual key code of the key that starts renaming (F2 by default).
    Setting<qint64> finderRenameKey{
        defaults, QStringLiteral("files.finder.renameKey"), 120, {}, [](qint64 code) {
            const auto& keys = renameKeys();
            return std::any_of(keys.begin(), keys.end(), [code](const auto& k) { return k.first == code; });
        }};
    Setting<bool> finderPasteImages{defaults, QStringLiteral("files.finder.pasteImages"), true};
    /// The keys offered for renaming: (virtual key code, label), F1 to F12.
    static const std::vector<std::pair<int, QString>>& renameKeys();
    /// The label of a rename key; "F2" for a code that is not offered.
    static QString renameLabel(qint64 code);

    /// The disk-image installer.
    Setting<bool> dmgOfferAutomatically{defaults, QStringLiteral("files.dmg.offerAutomatically"), true};
    Setting<bool> dmgTrashImage{defaults, QStringLiteral("files.dmg.trashImage"), false};
    Setting<bool> dmgOpenAfterInstall{defaults, QStringLiteral("files.dmg.openAfterInstall"), false};
    /// Where applications are installed: for all users, or in the home folder.
    enum class InstallLocation { allUsers, currentUser };
    static QString rawValue(InstallLocation location);
    /// Exactly "currentUser" reads as the home folder; anything else as all users.
    InstallLocation dmgInstallLocation() const;
    void setDmgInstallLocation(InstallLocation location);
    /// The folder of a location: /opt/Applications for all users, Applications in `home`.
    static QString folder(InstallLocation location, const QString& home = {});
    // An unprivileged process cannot write a system folder here, so the home
    // folder is where installs go until the user picks otherwise.
    Setting<QString> dmgInstallLocationRaw{defaults, QStringLiteral("files.dmg.location"),
                                           QStringLiteral("currentUser")};
};

}  // namespace quillmar
