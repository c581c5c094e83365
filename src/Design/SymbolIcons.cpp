#include "Design/SymbolIcons.h"

#include "Design/Symbols.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QVariant>

namespace quillmar {

void followAppearance(QObject* owner, std::function<void()> apply) {
    apply();
    QObject::connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, owner, std::move(apply));
}

namespace {

constexpr char kSymbol[] = "quillmarSymbol";

// The last symbol asked for lives on the target, so that a later one replaces it and the
// target follows the appearance through one connection however often it is set.
template <typename Target>
void setTinted(Target* target, const QString& name, int size, TextStyle style,
               void (*apply)(Target*, const QString&, int, const QColor&)) {
    const bool following = target->property(kSymbol).isValid();
    target->setProperty(kSymbol, QVariantList{name, size, int(style)});
    const auto tint = [target, apply] {
        const QVariantList symbol = target->property(kSymbol).toList();
        if (symbol.size() != 3) return;
        apply(target, symbol[0].toString(), symbol[1].toInt(), Theme::style(TextStyle(symbol[2].toInt())));
    };
    if (following)
        tint();
    else
        followAppearance(target, tint);
}

}  // namespace

namespace Symbols {

void setIcon(QAbstractButton* button, const QString& name, int size, TextStyle style) {
    setTinted<QAbstractButton>(
        button, name, size, style,
        [](QAbstractButton* b, const QString& n, int s, const QColor& c) { b->setIcon(icon(n, s, c)); });
}

void setIcon(QAction* action, const QString& name, int size, TextStyle style) {
    setTinted<QAction>(action, name, size, style, [](QAction* a, const QString& n, int s, const QColor& c) {
        a->setIcon(icon(n, s, c));
    });
}

void setPixmap(QLabel* label, const QString& name, int size, TextStyle style) {
    setTinted<QLabel>(label, name, size, style, [](QLabel* l, const QString& n, int s, const QColor& c) {
        l->setPixmap(pixmap(n, s, c, l->devicePixelRatioF()));
    });
}

}  // namespace Symbols
}  // namespace quillmar
