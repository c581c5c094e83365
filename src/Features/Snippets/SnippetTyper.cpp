#include "Features/Snippets/SnippetTyper.h"

#include "Core/HUD.h"
#include "Features/Clipboard/Paster.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"

#include <QApplication>
#include <QWidget>

#include <unistd.h>
#include <cmath>

namespace quillmar::SnippetTyper {

void deliver(const Platform::InputTarget& target, const SnippetVariables::Expansion& expansion, int erase,
             const QString& suffix, std::function<void(bool)> done,
             std::function<std::optional<Paster::TypeAhead>()> typedSince, Paster::Hold hold) {
    Paster::Delivery delivery;
    delivery.hold = std::move(hold);
    delivery.text = expansion.text + suffix;
    delivery.erase = erase;
    delivery.typedSince = std::move(typedSince);
    if (expansion.charactersAfterCursor)
        delivery.caretStepsBack = *expansion.charactersAfterCursor + SnippetMatcher::characterCount(suffix);
    Paster::deliver(target, delivery, std::move(done));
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

void insert(const Platform::InputTarget& target, const SnippetVariables::Expansion& expansion) {
    if (expansion.text.isEmpty()) return;
    if (!Paster::canPostKeys()) {
        Paster::copyText(expansion.text);
        Paster::showCopied();
        return;
    }
    if (!Paster::pastesAutomatically()) {
        Paster::copyText(expansion.text);
        HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"),
                  QStringLiteral("Allow window control to insert snippets"));
        return;
    }
    if (target.isEmpty() || (target.app && target.app->processIdentifier() == int64_t(getpid()))) {
        // Nowhere else to type into: never into our own windows.
        Paster::copyText(expansion.text);
        HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"),
                  QStringLiteral("Click where the text should go, then paste"));
        return;
    }
    deliver(target, expansion);
}

}  // namespace quillmar::SnippetTyper
