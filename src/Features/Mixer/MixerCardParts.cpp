#include "Features/Mixer/MixerCardParts.h"

#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QIcon>

namespace quillmar::MixerCardParts {

TextLabel* levelLabel(const QString& name) {
    auto* label =
        new TextLabel({}, Theme::font(12, QFont::DemiBold, Theme::Design::rounded), TextStyle::secondary);
    label->setObjectName(name);
    label->setFixedWidth(46);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setNumericTransition(true);
    return label;
}

QIcon deviceIcon(const QString& symbol) { return Symbols::icon(symbol, 14, Theme::label()); }

}  // namespace quillmar::MixerCardParts
