#include "Features/Clipboard/Paster.h"

#include "Core/DeliveryGate.h"
#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Core/HotKeyCenter.h"
#include "Features/Snippets/SnippetMatcher.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Events/Events.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace quillmar::Paster {
namespace {

std::function<void(qint64)>& ownChange() {
    static std::function<void(qint64)> sink;
    return sink;
}

constexpr uint64_t kHeldModifiers = Platform::EventFlags::shift | Platform::EventFlags::control |
                                    Platform::EventFlags::option | Platform::EventFlags::command;

void postKey(const std::shared_ptr<Platform::Events>& events, uint16_t keyCode, uint64_t flags, bool down) {
    Platform::EventRef event = events->createKeyboardEvent(keyCode, down);
    if (!event) return;
    event->flags = flags;
    event->sourceUserData = kSyntheticEventMarker;
    events->post(event, Platform::TapLocation::hid);
}

void typeText(const QString& text) {
    const auto& events = Platform::services().events;
    if (!events) return;
    for (const QString& piece : pieces(text)) {
        for (bool down : {true, false}) {
            Platform::EventRef event = events->createKeyboardEvent(0, down);
            if (!event) continue;
            event->characters = piece;
            event->sourceUserData = kSyntheticEventMarker;
            events->post(event, Platform::TapLocation::hid);
        }
    }
}

void moveCaretBack(int steps) {
    for (int i = 0; i < std::min(steps, kMaxCaretSteps); ++i) post(kLeftArrow);
}

/// Puts `text` on the clipboard (marked transient, so the history skips it) and
/// pastes it; `done` hears whether the target read it. Read or not, the previous
/// contents come back, unless something was copied meanwhile (an empty clipboard comes
/// back empty): a paste that went astray must not cost the user what they had copied.
void pasteText(const Platform::InputTarget& target, const QString& text, const Hold& hold,
               std::function<void(bool)> done) {
    const auto pasteboard = Platform::services().pasteboard;
    if (!pasteboard) return done(false);
    // A paste that comes while an earlier one's text is still on the clipboard (a terminal's
    // paste keeps it for a second) puts back what that one owes, not that one's text.
    static std::optional<std::pair<qint64, std::vector<Platform::PasteboardItem>>> owed;
    const std::vector<Platform::PasteboardItem> saved =
        owed && owed->first == pasteboard->changeCount() ? owed->second : pasteboard->itemsToPutBack();
    pasteboard->clearContents();
    pasteboard->writeItems({{{Platform::Pasteboard::stringType, text.toUtf8()},
                             {QStringLiteral("org.nspasteboard.TransientType"), QByteArray()}}});
    const qint64 ours = pasteboard->changeCount();
    owed = std::make_pair(ours, saved);
    if (ownChange()) ownChange()(ours);
    std::weak_ptr<Platform::Pasteboard> weak = pasteboard;
    pasteWritten(
        target, text, ours,
        [weak, saved, ours, done = std::move(done)](bool read) {
            const auto pasteboard = weak.lock();
            // Something copied meanwhile wins over both.
            if (!pasteboard || pasteboard->changeCount() != ours) return done(read);
            owed.reset();
            pasteboard->clearContents();
            if (!saved.empty()) pasteboard->writeItems(saved);
            if (ownChange()) ownChange()(pasteboard->changeCount());
            if (!read) showNotPasted();
            done(read);
        },
        hold);
}

/// A pass that the last step of a delivery lets go of, whichever copy of its callbacks
/// holds it (see `DeliveryGate`).
using HeldPass = std::shared_ptr<DeliveryGate::Pass>;
HeldPass holdGate() { return std::make_shared<DeliveryGate::Pass>(DeliveryGate::enter()); }

/// Whether the target keeps an empty selection that its Backspace would delete instead of a
/// character (a Tk field does after Shift+Home in an empty field): a step left and back
/// collapses it before the trigger is erased. Never in a terminal, where arrows are input.
bool keepsAnEmptySelection(const Platform::InputTarget& target) {
    const auto& workspace = Platform::services().workspace;
    const auto& pasteboard = Platform::services().pasteboard;
    if (!pasteboard || (workspace && workspace->isTerminal(target))) return false;
    return pasteboard->holdsEmptySelection();
}

void collapseSelection() {
    post(kLeftArrow);
    post(kRightArrow);
}

bool ownWindowHasKeyboard() {
    const auto& workspace = Platform::services().workspace;
    const Platform::AppRef front = workspace ? workspace->frontmostApplication() : nullptr;
    return front && front->processIdentifier() == workspace->currentProcessIdentifier();
}

}  // namespace

void whenModifiersReleased(int attempts, std::function<void()> action) {
    const auto& events = Platform::services().events;
    const bool held = events && (events->currentModifierFlags() & kHeldModifiers);
    if (held && attempts > 0) {
        QTimer::singleShot(kLookIntervalMs, QCoreApplication::instance(),
                           [attempts, action = std::move(action)]() mutable {
                               whenModifiersReleased(attempts - 1, std::move(action));
                           });
        return;
    }
    QTimer::singleShot(kSettleMs, QCoreApplication::instance(), std::move(action));
}

void post(uint16_t keyCode, uint64_t flags) {
    const auto& events = Platform::services().events;
    if (!events) return;
    for (bool down : {true, false}) postKey(events, keyCode, flags, down);
}

void showNotPasted() {
    HUD::show(QStringLiteral("Couldn't paste"), QStringLiteral("exclamationmark.triangle"),
              QStringLiteral("The window didn't take the text"));
}

void showCopied() {
    // Read, not glanced at: it says what the user still has to do.
    HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"), QStringLiteral("Press Ctrl+V to paste"),
              HUD::Stay::result);
}

Platform::InputTarget lastTarget() {
    const auto& workspace = Platform::services().workspace;
    return workspace ? workspace->lastInputTarget() : Platform::InputTarget();
}

void pasteWritten(const Platform::InputTarget& target, const std::optional<QString>& text, qint64 written,
                  std::function<void(bool)> done, Hold hold) {
    const std::shared_ptr<Platform::Pasteboard> pasteboard = Platform::services().pasteboard;
    const auto& workspace = Platform::services().workspace;
    if (!pasteboard) return done(false);
    // A terminal pastes whatever is selected, which may be anything the user selected
    // anywhere (a password): it gets the chosen text as the selection, or no paste at all.
    const bool terminal = workspace && workspace->isTerminal(target);
    if (terminal && (!text || !pasteboard->offerSelection(*text))) return done(false);
    // The keys typed on wait for the read, which a busy target is slow to make: as long as
    // the read is waited for, or they would land before the text.
    if (hold) hold->renew(kReadWaitMs);
    postPasteChord(target, hold);
    std::weak_ptr<Platform::Pasteboard> weak = pasteboard;
    pasteboard->whenRead(written, kReadWaitMs, [weak, terminal, hold, done = std::move(done)](bool read) {
        // The text is in: what the user typed since goes after it.
        if (hold) hold->release();
        // A program may ask for a second form of what it read: ours stays a moment longer.
        // A terminal asks for the selection in one form after another until one comes: it
        // keeps ours a while longer, so that no later question of its own gets the old one.
        const int hold = terminal ? kSelectionHoldMs : kRestoreDelayMs;
        QTimer::singleShot(hold, QCoreApplication::instance(), [weak, terminal, read, done] {
            // Unread, the terminal may still ask (a busy one is slow): it must get the chosen
            // text then, never what was selected before, so the selection stays ours.
            if (const auto pasteboard = weak.lock(); pasteboard && terminal)
                read ? pasteboard->restoreSelection() : pasteboard->keepSelection();
            done(read);
        });
    });
}

void postPasteChord(const Platform::InputTarget& target, const Hold& hold) {
    const std::shared_ptr<Platform::Events> events = Platform::services().events;
    if (!events) return;
    const auto& workspace = Platform::services().workspace;
    const bool terminal = workspace && workspace->isTerminal(target);
    const uint16_t key = terminal ? kInsertKey : kVKey;
    const uint64_t flags = terminal ? Platform::EventFlags::shift : events->pasteModifierFlags();
    // Each half goes with no key of the user's between it and the keyboard taken back: one
    // typed on then would reach the program before the text it inserts once it has read it.
    // The selection the program asks for is ours already (the toolkit's write of it waits for
    // the server's answer), so holding the server meanwhile leaves it no older one to ask.
    auto postPast = [hold](const std::function<void()>& post) { hold ? hold->letThrough(post) : post(); };
    postPast([&] { postKey(events, key, flags, true); });
    // The key-up follows whether or not the key-down could be made; until it has gone,
    // nothing of ours takes the keyboard.
    QTimer::singleShot(kKeyUpDelayMs, QCoreApplication::instance(),
                       [events, key, flags, postPast, pass = DeliveryGate::enter()]() mutable {
                           postPast([&] { postKey(events, key, flags, false); });
                           pass.reset();
                       });
}

QStringList pieces(const QString& text) {
    QStringList out;
    QString piece;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0) end = text.size();
        const QStringView character = QStringView(text).mid(start, end - start);
        if (!piece.isEmpty() && piece.size() + character.size() > kPieceUnits) {
            out.append(piece);
            piece.clear();
        }
        piece += character;
        start = end;
    }
    if (!piece.isEmpty()) out.append(piece);
    return out;
}

bool types(const QString& text) {
    const auto& events = Platform::services().events;
    return events && events->canPostText() &&
           !std::any_of(text.begin(), text.end(), SnippetMatcher::isLineBreak) &&
           SnippetMatcher::characterCount(text) <= kTypedLimit;
}

void whenTargetReady(const Platform::InputTarget& target, std::function<void()> ready,
                     std::function<void()> failed, const Hold& hold) {
    // Bringing the target forward and waiting for the modifiers can outlast a hold's limit on
    // a busy machine: the keys typed on would be typed again before the text they follow.
    if (hold) hold->renew(kFocusWaitMs + kAttempts * kLookIntervalMs + kSettleMs);
    // Until the keys go (or will not), no window of ours takes the keyboard from the target.
    const HeldPass pass = holdGate();
    ready = [pass, ready = std::move(ready)] {
        ready();
        pass->reset();
    };
    failed = [pass, failed = std::move(failed)] {
        failed();
        pass->reset();
    };
    const std::shared_ptr<Platform::Workspace> workspace = Platform::services().workspace;
    if (target.isEmpty() || !workspace) {
        // Nothing to bring forward: the keystrokes go where the keyboard is, never into ours,
        // nor to whatever lies under the pointer where the desktop says no window has it.
        if (ownWindowHasKeyboard() ||
            (workspace && workspace->namesInputWindows() && workspace->lastInputTarget().isEmpty()))
            return failed();
        whenModifiersReleased(kAttempts, std::move(ready));
        return;
    }
    if (target.app && target.app->isTerminated()) return failed();
    // A keystroke sent before the window manager has handed the keyboard over
    // lands in the wrong window, or nowhere: never type blind.
    std::weak_ptr<Platform::Workspace> weakWorkspace = workspace;
    workspace->activateForInput(target, kFocusWaitMs, [target, weakWorkspace, ready, failed](bool focused) {
        if (!focused) return failed();
        whenModifiersReleased(kAttempts, [target, weakWorkspace, ready, failed] {
            const auto workspace = weakWorkspace.lock();
            // The user may have moved on while their fingers were on the keys.
            if (workspace && workspace->holdsKeyboard(target))
                ready();
            else
                failed();
        });
    });
}

bool canPostKeys() {
    const auto& events = Platform::services().events;
    return events && events->postingUnavailableReason().isEmpty();
}

bool pastesAutomatically() {
    const Platform::Services& platform = Platform::services();
    if (!canPostKeys()) return false;
    return platform.events->postsWithoutTrust() ||
           (platform.accessibility && platform.accessibility->isProcessTrusted());
}

void deliver(const Platform::InputTarget& target, const Delivery& delivery, std::function<void(bool)> done) {
    if (!done) done = [](bool) {};
    const Hold hold = delivery.hold ? delivery.hold : HotKeyCenter::takeHold();
    if (delivery.text.isEmpty()) return done(false);
    // No key reaches the target: a typed trigger stays where it is, and the text waits on the
    // clipboard for the user's own paste.
    if (!canPostKeys()) {
        copyText(delivery.text);
        showCopied();
        return done(false);
    }
    // Held until the last key of the delivery has gone: steps back after a paste come
    // after the target has read it.
    const HeldPass pass = holdGate();
    auto failed = [delivery, done, pass, hold] {
        if (hold) hold->release();
        pass->reset();
        copyText(delivery.text);
        showCopied();
        done(false);
    };
    auto send = [target, done, pass, hold](const Delivery& delivery) {
        auto postPast = [&hold](const std::function<void()>& post) {
            hold ? hold->letThrough(post) : post();
        };
        const bool collapse = delivery.erase > 0 && keepsAnEmptySelection(target);
        if (types(delivery.text)) {
            // Typed keys land in order: the user's kept ones go right behind, and the
            // keyboard is let go only once, right before our first key.
            auto postAndRelease = [&hold](const std::function<void()>& post) {
                hold ? hold->letThroughAndRelease(post) : post();
            };
            postAndRelease([&] {
                if (collapse) collapseSelection();
                if (hold && hold->isHolding()) {
                    // Erased and typed in one go: the keyboard is let go for the shortest while.
                    typeText(QString(delivery.erase, QChar(u'\b')) + delivery.text);
                } else {
                    for (int i = 0; i < delivery.erase; ++i) post(kDelete);
                    typeText(delivery.text);
                }
                moveCaretBack(delivery.caretStepsBack);
            });
            pass->reset();
            return done(true);
        }
        postPast([&] {
            if (collapse) collapseSelection();
            for (int i = 0; i < delivery.erase; ++i) post(kDelete);
        });
        const int steps = delivery.caretStepsBack;
        pasteText(target, delivery.text, hold, [steps, done, pass](bool pasted) {
            if (!pasted || steps == 0) {
                pass->reset();
                return done(pasted);
            }
            // After the paste chord's modifiers are up, or the steps act as Ctrl+Left.
            whenModifiersReleased(kAttempts, [steps, done, pass] {
                moveCaretBack(steps);
                pass->reset();
                done(true);
            });
        });
        // Without steps back the chord is the last key, and holds a pass of its own.
        if (steps == 0) pass->reset();
    };
    whenTargetReady(
        target,
        [delivery, done, pass, send, hold] {
            if (!delivery.typedSince) return send(delivery);
            // Keys typed meanwhile reach us apart from the target: all of them first.
            EventTap::shared().afterPending([delivery, done, pass, send, hold] {
                // The keyboard stays held through a paste too: what the user types on goes
                // after the text once the target has read it. Let go before the paste, the
                // keys typed meanwhile reached the target ahead of the pasted text.
                const std::optional<TypeAhead> ahead = delivery.typedSince();
                if (!ahead) {
                    if (hold) hold->release();
                    pass->reset();
                    return done(false);
                }
                Delivery whole = delivery;
                whole.erase += ahead->characters;
                whole.text += ahead->text;
                if (whole.caretStepsBack > 0) whole.caretStepsBack += ahead->characters;
                send(whole);
            });
        },
        failed, hold);
}

void pasteClipboard(const Platform::InputTarget& target, const std::optional<QString>& text, Hold hold) {
    if (!hold) hold = HotKeyCenter::takeHold();
    const std::shared_ptr<Platform::Pasteboard> pasteboard = Platform::services().pasteboard;
    if (!pasteboard) return;
    if (!canPostKeys()) return showCopied();
    const qint64 written = pasteboard->changeCount();
    std::weak_ptr<Platform::Pasteboard> weak = pasteboard;
    whenTargetReady(
        target,
        [target, text, written, weak, hold] {
            const auto pasteboard = weak.lock();
            // Something copied meanwhile is not what the user chose.
            if (!pasteboard || pasteboard->changeCount() != written) return;
            pasteWritten(
                target, text, written,
                [](bool read) {
                    if (!read) showCopied();
                },
                hold);
        },
        [hold] {
            if (hold) hold->release();
            showCopied();
        },
        hold);
}

void setOwnChangeSink(std::function<void(qint64)> sink) { ownChange() = std::move(sink); }

void copyText(const QString& text) {
    const auto& pasteboard = Platform::services().pasteboard;
    if (!pasteboard) return;
    pasteboard->setString(text);
    if (ownChange()) ownChange()(pasteboard->changeCount());
}

}  // namespace quillmar::Paster
