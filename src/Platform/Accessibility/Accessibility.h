#pragma once

#include "Platform/Accessibility/UIElement.h"

#include <QRectF>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillmar::Platform {

/// Accessibility: whether this process may observe and control other applications
/// (read and move their windows, tap and post input), and the prompt that asks for it.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    /// Whether the process is trusted for accessibility right now.
    virtual bool isProcessTrusted() = 0;
    /// Why trust cannot be given in this session at all, in one sentence for the user;
    /// empty when it can (granted or not).
    virtual QString unavailableReason() const { return {}; }
    /// The same question; with `prompt`, an untrusted process also shows the system's request.
    virtual bool isProcessTrustedWithPrompt(bool prompt) = 0;
    /// The element of the running application `pid`; null where the platform exposes
    /// no other application's interface.
    virtual UIElementRef applicationElement(int64_t /*pid*/) { return nullptr; }

    /// Starts following which field of another program has the keyboard focus.
    virtual void watchFocus() {}
    /// Whether that field hides what is typed (a password field); false when unknown.
    virtual bool focusedFieldIsSecure() { return false; }
    /// Why password fields cannot be recognised here, in one sentence; empty when they can.
    virtual QString secureFieldUnavailableReason() { return {}; }
    /// Asks for the text caret of the focused field in another program, in global
    /// coordinates (origin top left, y down), and calls `done` once with it or with
    /// none (no trust, no text field, no answer in time). May answer before returning;
    /// otherwise the answer comes through the event loop, never blocking it.
    virtual void focusedCaretRect(std::function<void(std::optional<QRectF>)> done) { done(std::nullopt); }
};

}  // namespace quillmar::Platform
