#pragma once

#include "Platform/Accessibility/UIElement.h"

#include <QRectF>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillmar::Platform {

/// Text selected in another program's field, and whether that field takes typing.
struct SelectedText {
    QString text;
    bool editable = false;
};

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
    /// Why the buttons of other applications' title bars (close, minimise, zoom) cannot
    /// be read here, in one sentence for the user; empty where they can.
    virtual QString titleBarButtonsUnavailableReason() const { return {}; }
    /// The same question; with `prompt`, an untrusted process also shows the system's request.
    virtual bool isProcessTrustedWithPrompt(bool prompt) = 0;
    /// The element of the running application `pid`; null where the platform exposes
    /// no other application's interface.
    virtual UIElementRef applicationElement(int64_t /*pid*/) { return nullptr; }
    /// The element of one window by its window-server number, also of a window that
    /// names no process (which no application element lists); null where the platform
    /// exposes no such element or the window is gone.
    virtual UIElementRef windowElement(uint32_t /*windowNumber*/) { return nullptr; }
    /// The element of the running application `pid`'s own interface (its buttons, lists
    /// and icons, with "AXParent", "AXRole", "AXTitle", "AXPosition" and "AXSize", and
    /// `elementAtPosition`); null where the platform does not show it. Blocks on the
    /// other program: call it off the main thread, after `watchFocus` ran on the main thread.
    virtual UIElementRef interfaceElement(int64_t pid) { return applicationElement(pid); }

    /// Starts following which field of another program has the keyboard focus.
    virtual void watchFocus() {}
    /// Whether that field hides what is typed (a password field); false when unknown.
    virtual bool focusedFieldIsSecure() { return false; }
    /// Whether a text field has the keyboard focus (something is being typed or
    /// renamed), as far as the accessibility bus has told; none where it cannot tell.
    virtual std::optional<bool> focusedFieldIsText() { return std::nullopt; }
    /// Why password fields cannot be recognised here, in one sentence; empty when they can.
    virtual QString secureFieldUnavailableReason() { return {}; }
    /// Asks for the text caret of the focused field in another program, in global
    /// coordinates (origin top left, y down), and calls `done` once with it or with
    /// none (no trust, no text field, no answer in time). May answer before returning;
    /// otherwise the answer comes through the event loop, never blocking it.
    virtual void focusedCaretRect(std::function<void(std::optional<QRectF>)> done) { done(std::nullopt); }
    /// Asks for the text selected in the field of application `pid` that last had its
    /// keyboard focus, and calls `done` once with it or with none (no trust, no field
    /// known, nothing selected, no answer within 0.6 s). Never blocks the event loop.
    virtual void focusedSelection(int64_t /*pid*/, std::function<void(std::optional<SelectedText>)> done) {
        done(std::nullopt);
    }
    /// The menu bar of the running application `pid`, whose "AXChildren" are its menus and
    /// theirs the items (an item with children opens a submenu); null when the application
    /// shows none. Blocks on the other program: call it off the main thread, after
    /// `watchFocus` ran on the main thread.
    virtual UIElementRef menuBar(int64_t pid) {
        const UIElementRef app = applicationElement(pid);
        const auto bar = app ? app->attribute(QStringLiteral("AXMenuBar")) : std::nullopt;
        return bar && std::holds_alternative<UIElementRef>(*bar) ? std::get<UIElementRef>(*bar) : nullptr;
    }
};

}  // namespace quillmar::Platform
