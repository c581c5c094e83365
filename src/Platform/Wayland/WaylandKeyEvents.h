#pragma once

#include "Platform/Events/Events.h"

#include <memory>

namespace quillmar::Platform {

class WaylandVirtualKeyboard;

/// The events of a Wayland desktop whose compositor lends a virtual keyboard: keys and text
/// posted go out on it, into whatever window has the keyboard; taps and everything else are
/// those of the events it stands over (no Wayland client sees other programs' input).
class WaylandKeyEvents : public Events {
public:
    WaylandKeyEvents(std::shared_ptr<Events> base, std::unique_ptr<WaylandVirtualKeyboard> keyboard);
    ~WaylandKeyEvents() override;

    bool canTap() const override { return m_base->canTap(); }
    std::shared_ptr<TapPort> createTap(TapLocation location, TapPlacement placement, TapOptions options,
                                       uint64_t mask, TapCallback callback) override {
        return m_base->createTap(location, placement, options, mask, std::move(callback));
    }
    QString unavailableReason() const override { return m_base->unavailableReason(); }
    QPointF pointerLocation() override { return m_base->pointerLocation(); }
    bool locationsAreScreenPositions() const override { return m_base->locationsAreScreenPositions(); }
    uint64_t currentModifierFlags() override { return m_base->currentModifierFlags(); }
    uint32_t pressedMouseButtons() override { return m_base->pressedMouseButtons(); }

    EventRef createKeyboardEvent(uint16_t keyCode, bool keyDown) override;
    /// Key events go out with the modifiers their flags name (text events key by key, any
    /// character); other types are ignored. Main thread.
    void post(const EventRef& event, TapLocation location) override;
    void postToProcess(const EventRef& event, int64_t) override { post(event, TapLocation::session); }
    bool canPostText() const override { return true; }
    /// Why the virtual keyboard cannot press keys now (the compositor withdrew it, or went).
    QString postingUnavailableReason() const override;
    /// The compositor lends the keyboard to any program: no window-control trust is asked for.
    bool postsWithoutTrust() const override { return true; }
    /// Wayland programs paste with Control-V, as X11 ones do.
    uint64_t pasteModifierFlags() const override { return EventFlags::control; }

    /// The virtual keyboard's modifier bits of event flags.
    static uint32_t modifiers(uint64_t flags);

private:
    std::shared_ptr<Events> m_base;
    std::unique_ptr<WaylandVirtualKeyboard> m_keyboard;
};

}  // namespace quillmar::Platform
