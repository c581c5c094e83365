#include "Features/Snippets/SnippetTyper.h"

#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Features/Clipboard/Paster.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Events/Events.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWidget>

#include <unistd.h>
#include <cmath>

namespace quillmar::SnippetTyper {
namespace {

bool hasLineBreak(const QString& text) {
    return std::any_of(text.begin(), text.end(), SnippetMatcher::isLineBreak);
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

}  // namespace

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

bool pastes(const QString& text) {
    const auto& events = Platform::services().events;
    return hasLineBreak(text) || SnippetMatcher::characterCount(text) > kTypedLimit || !events ||
           !events->canPostText();
}

void post(uint16_t keyCode, uint64_t flags) {
    const auto& events = Platform::services().events;
    if (!events) return;
    for (bool down : {true, false}) {
        Platform::EventRef event = events->createKeyboardEvent(keyCode, down);
        if (!event) continue;
        event->flags = flags;
        event->sourceUserData = kSyntheticEventMarker;
        events->post(event, Platform::TapLocation::hid);
    }
}

void deliver(const SnippetVariables::Expansion& expansion, const QString& suffix) {
    const QString full = expansion.text + suffix;
    if (full.isEmpty()) return;
    if (pastes(full))
        Paster::pasteText(full);
    else
        typeText(full);
    if (!expansion.charactersAfterCursor) return;
    const int steps =
        std::min(kMaxCaretSteps, *expansion.charactersAfterCursor + SnippetMatcher::characterCount(suffix));
    for (int i = 0; i < steps; ++i) post(kLeftArrow);
}

void caretRect(std::function<void(std::optional<QRectF>)> done) {
    const auto& accessibility = Platform::services().accessibility;
    if (!accessibility || !accessibility->isProcessTrusted() || !QGuiApplication::primaryScreen()) {
        done(std::nullopt);
        return;
    }
    accessibility->focusedCaretRect([done](std::optional<QRectF> caret) {
        const bool usable = caret && caret->width() >= 0 && caret->height() > 0 &&
                            std::isfinite(caret->x()) && std::isfinite(caret->y());
        done(usable && QGuiApplication::primaryScreen() ? std::optional<QRectF>(Platform::flipped(*caret))
                                                        : std::nullopt);
    });
}

bool quillmarHasKeyFocus() {
    const QWidget* active = QApplication::activeWindow();
    return active && active->isVisible();
}

void insert(const SnippetVariables::Expansion& expansion) {
    if (expansion.text.isEmpty()) return;
    const auto& accessibility = Platform::services().accessibility;
    if (!accessibility || !accessibility->isProcessTrusted()) {
        Paster::copyText(expansion.text);
        HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"),
                  QStringLiteral("Allow Accessibility to insert snippets"));
        return;
    }
    Paster::whenModifiersReleased(Paster::kAttempts, [expansion] {
        const auto& workspace = Platform::services().workspace;
        const Platform::AppRef front = workspace ? workspace->frontmostApplication() : nullptr;
        if (quillmarHasKeyFocus() || (front && front->processIdentifier() == int64_t(getpid()))) {
            Paster::copyText(expansion.text);
            HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"),
                      QStringLiteral("Click where the text should go, then paste"));
            return;
        }
        deliver(expansion);
    });
}

}  // namespace quillmar::SnippetTyper
