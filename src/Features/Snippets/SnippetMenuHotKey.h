#pragma once

#include "Base/Shortcut.h"
#include "Platform/HotKeys/HotKeys.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

class FeatureStore;
class FilesPreferences;
class HotKeyCenter;
class ShortcutRecorder;
class ShortcutStore;
class TextLabel;

/// The snippet picker's own global shortcut, apart from the table of global
/// actions: registered from the stored preference, left unregistered while a
/// global action uses the same combination, and toggling the picker when pressed.
class SnippetMenuHotKey : public QObject {
    Q_OBJECT
public:
    /// "QLMS": the owner code the picker's hot key is registered and recognised under.
    static constexpr uint32_t kSignature = 0x514C4D53;
    static constexpr uint32_t kID = 31233;

    struct Setup {
        std::shared_ptr<Platform::HotKeys> hotKeys;
        FilesPreferences* preferences = nullptr;
        ShortcutStore* shortcuts = nullptr;
        /// Whose own handler must come first, so that this one is asked before it.
        HotKeyCenter* center = nullptr;
        FeatureStore* features = nullptr;
        /// Opens the picker, or closes it when it is open.
        std::function<void()> toggle;
    };

    explicit SnippetMenuHotKey(QObject* parent = nullptr) : QObject(parent) {}
    ~SnippetMenuHotKey() override;
    static SnippetMenuHotKey& shared();

    /// Unregisters, then connects to new services (none detaches).
    void attach(Setup setup);
    /// Registers the stored shortcut again; with `enabled` false only unregisters.
    void apply(bool enabled);
    /// `apply` with the snippets feature's state.
    void applyForFeature();
    void unregister();
    /// The global action bound to the same key and modifiers, if any.
    std::optional<ShortcutAction> conflict(const Shortcut& shortcut) const;

    bool isRegistered() const { return m_ref.has_value(); }
    /// Why no shortcut can open the picker in this session (one sentence); empty where the
    /// hot keys it is attached to can be registered.
    QString unavailableReason() const;
    /// While a recorder records, presses are ignored.
    bool isSuspended() const { return m_suspended; }
    void setSuspended(bool suspended) { m_suspended = suspended; }
    FilesPreferences* preferences() const { return m_setup.preferences; }

private:
    bool pressed(Platform::HotKeyID id);

    Setup m_setup;
    std::optional<Platform::HotKeys::Ref> m_ref;
    int m_handlerToken = 0;
    bool m_suspended = false;
};

/// The settings control for the picker's shortcut: records, clears or resets it,
/// and names the global action that already uses the stored combination.
class SnippetShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit SnippetShortcutRecorder(SnippetMenuHotKey& hotKey = SnippetMenuHotKey::shared(),
                                     QWidget* parent = nullptr);
    ShortcutRecorder* recorder() const { return m_recorder; }
    /// "Not available" in place of the recorder where no shortcut can be taken; empty otherwise.
    QString unavailableText() const;
    /// The conflict line ("Used by “…”"), empty while there is none.
    QString conflictText() const;

private:
    void updateConflict();

    SnippetMenuHotKey& m_hotKey;
    ShortcutRecorder* m_recorder;
    TextLabel* m_conflict;
    TextLabel* m_unavailable;
};

}  // namespace quillmar
