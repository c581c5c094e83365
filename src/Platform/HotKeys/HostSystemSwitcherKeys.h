#pragma once

#include "Platform/HotKeys/SystemSwitcherKeys.h"

#include <QByteArray>
#include <memory>
#include <vector>

typedef struct _GSettings GSettings;

namespace quillmar {
class RestoreGuard;
}

namespace quillmar::Platform {

/// The switcher keys of GNOME-family window managers, kept in their keybindings
/// settings schema. Other window managers keep their keys in their own files, which
/// a running program cannot change: there the facility is unavailable.
///
/// While keys are taken, a restore guard holds the commands that write the saved
/// bindings back, so that the desktop never stays without its switcher even when this
/// process ends by a crash or a kill.
class HostSystemSwitcherKeys : public SystemSwitcherKeys {
public:
    HostSystemSwitcherKeys();
    ~HostSystemSwitcherKeys() override;

    bool isAvailable() const override { return m_settings != nullptr; }
    QString unavailableReason() const override { return m_reason; }
    bool takeOver(const std::vector<KeyChord>& chords) override;
    void giveBack() override;
    bool isTakenOver() const override { return !m_saved.empty(); }

    /// The chord a binding such as "<Shift><Alt>Tab" names; none for other keys.
    static std::optional<KeyChord> chordOf(const QString& accelerator);
    static constexpr const char* kSchema = "org.gnome.desktop.wm.keybindings";

private:
    void startGuard();
    void stopGuard();

    GSettings* m_settings = nullptr;
    QString m_reason;
    struct Saved {
        QByteArray key;
        QByteArray text;  // the original value in GVariant text, for the guard
        std::vector<QByteArray> value;
    };
    std::vector<Saved> m_saved;
    std::unique_ptr<RestoreGuard> m_guard;
};

}  // namespace quillmar::Platform
