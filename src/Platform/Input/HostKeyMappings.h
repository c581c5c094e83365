#pragma once

#include "Platform/Input/InputHardware.h"
#include "Platform/Input/X11Input.h"
#include "Platform/X11/XDisplay.h"

#include <QString>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace quillmar::Platform {

/// The keyboards' key remappings as each keyboard's own keymap on the X server holds
/// them: a super-key source key (Caps Lock and the right-hand modifiers) whose keymap
/// entry types something else than the key itself is remapped to that. Writing changes
/// only those keys, each keyboard on its own; what a write replaced is remembered, so
/// that taking a remapping away puts the keyboard's own definition back. The guard's
/// commands run the `quillmar-restore` tool beside the application. Any thread.
class HostKeyMappings : public KeyMappings {
public:
    /// On the session's X display; null without one or without the keyboard extension.
    static std::shared_ptr<HostKeyMappings> open();
    ~HostKeyMappings() override;

    std::optional<std::vector<Keyboard>> read() override;
    bool write(const QString& keyboard, const std::vector<KeyRemap>& remaps) override;
    std::vector<QStringList> restoreCommands(const std::vector<Keyboard>& keyboards) override;

    /// The virtual key code a key of the keyboard at this device node types when its
    /// keymap remaps it (the super key's F18); none for keys it leaves alone.
    std::optional<uint16_t> translate(const QString& node, uint16_t evdev);

private:
    HostKeyMappings() = default;
    /// The connection, opened with the first question (the super key is off by default);
    /// null when it cannot be opened or the server lacks the keyboard extension.
    _XDisplay* display();
    /// Refreshes which keys of which device node type F18.
    void learn(const std::vector<X11Input::Device>& keyboards);

    std::recursive_mutex m_lock;
    X11::LazyDisplay m_display;
    bool m_checked = false;
    bool m_usable = false;
    /// The definitions a write replaced: (device, key code) → definition.
    std::map<std::pair<int, int>, X11Input::KeyDefinition> m_saved;
    std::map<QString, std::set<uint16_t>> m_remapped;  ///< device node → kernel keys that type F18
    bool m_learned = false;
};

}  // namespace quillmar::Platform
