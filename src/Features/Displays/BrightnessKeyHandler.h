#pragma once

#include "Platform/HotKeys/HotKeys.h"

#include <QObject>

#include <vector>

namespace quillmar {

/// Takes the keyboard's brightness keys over: each press steps the chosen
/// displays (the one under the pointer, or all) and shows the level in the
/// on-screen capsule. Presses with Super or Control, or Alt without Shift, are
/// left to the desktop; Shift alone steps normally and Alt+Shift by 1/64.
/// X11 grants key grabs without an accessibility permission, so the grabs exist
/// whenever the feature is on and this user's session is the active one.
class BrightnessKeyHandler : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t kUp = 144, kDown = 145;
    /// F15 and F14 of external keyboards step brightness too.
    static constexpr uint32_t kF15 = 113, kF14 = 107;
    static constexpr uint32_t kShift = 0x200, kOption = 0x800, kCommand = 0x100, kControl = 0x1000;

    static BrightnessKeyHandler& shared();
    BrightnessKeyHandler();
    ~BrightnessKeyHandler() override;

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    /// The grabs the desktop granted, and why keys are missing when it granted none.
    int grabbedKeys() const { return int(m_refs.size()); }

    /// One press as the keys deliver it (public for tests).
    void press(bool up, uint32_t modifiers);
    /// Whether a press with these modifiers is ours.
    static bool acts(uint32_t modifiers);

private:
    void install();
    void remove();

    void observeSession();

    bool m_enabled = false;
    /// False while another user's session has the seat: the keys are theirs then.
    bool m_sessionActive = true;
    std::vector<QMetaObject::Connection> m_sessionWatch;
    int m_handlerToken = 0;
    std::vector<Platform::HotKeys::Ref> m_refs;
};

}  // namespace quillmar
