#include "Features/Clipboard/Paster.h"

#include "Core/EventTap.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Platform/Events/Events.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillmar::Paster {
namespace {

std::function<void(qint64)>& ownChange() {
    static std::function<void(qint64)> sink;
    return sink;
}

constexpr uint64_t kHeldModifiers = Platform::EventFlags::shift | Platform::EventFlags::control |
                                    Platform::EventFlags::option | Platform::EventFlags::command;

void postKey(const std::shared_ptr<Platform::Events>& events, bool down) {
    Platform::EventRef event = events->createKeyboardEvent(kVKey, down);
    if (!event) return;
    event->flags = events->pasteModifierFlags();
    event->sourceUserData = kSyntheticEventMarker;
    events->post(event, Platform::TapLocation::hid);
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

void postCommandV() {
    const std::shared_ptr<Platform::Events> events = Platform::services().events;
    if (!events) return;
    postKey(events, true);
    // The key-up follows whether or not the key-down could be made.
    QTimer::singleShot(kKeyUpDelayMs, QCoreApplication::instance(), [events] { postKey(events, false); });
}

void pasteIntoFrontApp(FrontmostApp* frontmost) {
    const Platform::AppRef app = frontmost ? frontmost->last() : nullptr;
    const std::shared_ptr<Platform::Workspace> workspace = Platform::services().workspace;
    if (!app || app->isTerminated() || !workspace) {
        // Nothing to bring forward: the keystroke goes where the keyboard is.
        whenModifiersReleased(kAttempts, [] { postCommandV(); });
        return;
    }
    // A keystroke sent before the window manager has handed the keyboard over
    // lands in the wrong window, or nowhere: never type blind.
    auto notPasted = [] {
        HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"),
                  QStringLiteral("Press Ctrl+V to paste it"));
    };
    std::weak_ptr<Platform::Workspace> weakWorkspace = workspace;
    workspace->activateForInput(app, kFocusWaitMs, [app, weakWorkspace, notPasted](bool focused) {
        if (!focused) return notPasted();
        whenModifiersReleased(kAttempts, [app, weakWorkspace, notPasted] {
            const auto workspace = weakWorkspace.lock();
            // The user may have moved on while their fingers were on the keys.
            if (workspace && workspace->holdsKeyboard(app))
                postCommandV();
            else
                notPasted();
        });
    });
}

void setOwnChangeSink(std::function<void(qint64)> sink) { ownChange() = std::move(sink); }

void copyText(const QString& text) {
    const auto& pasteboard = Platform::services().pasteboard;
    if (!pasteboard) return;
    pasteboard->setString(text);
    if (ownChange()) ownChange()(pasteboard->changeCount());
}

void pasteText(const QString& text) {
    const auto pasteboard = Platform::services().pasteboard;
    if (!pasteboard) return;
    const std::vector<Platform::PasteboardItem> saved = pasteboard->items();
    pasteboard->clearContents();
    pasteboard->writeItems({{{Platform::Pasteboard::stringType, text.toUtf8()},
                             {QStringLiteral("org.nspasteboard.TransientType"), QByteArray()}}});
    const qint64 ours = pasteboard->changeCount();
    if (ownChange()) ownChange()(ours);
    postCommandV();
    QTimer::singleShot(kRestoreDelayMs, QCoreApplication::instance(), [pasteboard, saved, ours] {
        // Something copied meanwhile wins over the old content.
        if (pasteboard->changeCount() != ours) return;
        pasteboard->clearContents();
        if (!saved.empty()) pasteboard->writeItems(saved);
        if (ownChange()) ownChange()(pasteboard->changeCount());
    });
}

}  // namespace quillmar::Paster
