#pragma once

#include "Base/Shortcut.h"

#include <QObject>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

namespace quillmar {

class DefaultsStore;

/// The user's bindings from global actions to shortcuts, kept as JSON data in the
/// user defaults. Every combination is bound to at most one action.
///
/// Stored data is read member by member: a member that cannot be read gives that
/// action its factory default and leaves the others as stored. Data that could not
/// be read in full is copied, as it was, under "shortcuts.bindings.unreadable" when
/// it is loaded, so nothing the user had is lost, and the user is told.
class ShortcutStore : public QObject {
    Q_OBJECT
public:
    static inline const QString key = QStringLiteral("shortcuts.bindings");
    static inline const QString unreadableKey = QStringLiteral("shortcuts.bindings.unreadable");
    /// What the user calls this store in notices.
    static inline const QString storeName = QStringLiteral("keyboard shortcuts");

    /// Loads at once from `defaults`.
    explicit ShortcutStore(DefaultsStore& defaults, QObject* parent = nullptr);
    /// The process-wide store on the standard defaults.
    static ShortcutStore& shared();

    /// Current bindings; an unbound action has no entry.
    const std::map<ShortcutAction, Shortcut>& bindings() const { return m_bindings; }
    std::optional<Shortcut> shortcut(ShortcutAction action) const;

    /// Binds `action` to `shortcut`, taking the combination from any other action that
    /// holds it; with nullopt, unbinds it. Saves, then calls the change callback.
    void set(const std::optional<Shortcut>& shortcut, ShortcutAction action);
    /// Restores every factory default (actions without one become unbound). Saves, then calls
    /// the change callback once.
    void resetAll();
    /// The action other than `excluding` that holds the same key and modifiers.
    std::optional<ShortcutAction> conflict(const Shortcut& shortcut,
                                           std::optional<ShortcutAction> excluding = std::nullopt) const;

    /// Called after every change made through `set` or `resetAll`.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    /// The factory bindings.
    static std::map<ShortcutAction, Shortcut> defaultBindings();

    /// One shortcut as stored data (a JSON object of key code, modifiers and label);
    /// empty data when the label cannot be encoded.
    static QByteArray encode(const Shortcut& shortcut);
    /// The shortcut in stored data; none for empty, malformed or mistyped data.
    static std::optional<Shortcut> decode(const QByteArray& data);
    /// Why a value does not do as the stored bindings (empty when it does): data of one
    /// JSON object whose every member is unbound (null) or a shortcut with a 16-bit key
    /// code and only the four modifiers. A restored backup is held to it.
    static QString misfit(const QVariant& value);

Q_SIGNALS:
    void bindingsChanged();

private:
    void load();
    void save();
    void assign(std::map<ShortcutAction, Shortcut> bindings);
    void changed();

    DefaultsStore& m_defaults;
    std::map<ShortcutAction, Shortcut> m_bindings;
    std::function<void()> m_onChange;
    /// The stored value as it was when it could not be read in full; backed up at the first save.
};

}  // namespace quillmar
