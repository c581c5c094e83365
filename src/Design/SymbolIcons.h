#pragma once

#include "Design/Theme.h"

#include <QString>
#include <functional>

class QAbstractButton;
class QAction;
class QLabel;
class QObject;

namespace quillmar {

/// Runs `apply` now and again after every appearance change, for as long as `owner` lives.
/// Colours baked in when they are set (style sheets, icons, pixmaps) go stale on a live switch
/// between light and dark; this is the one place that sets them again.
void followAppearance(QObject* owner, std::function<void()> apply);

namespace Symbols {

/// A symbol icon tinted in `style` that is tinted again after every appearance change. Setting
/// another symbol on the same target later replaces it: only the last one is kept.
void setIcon(QAbstractButton* button, const QString& name, int size, TextStyle style = TextStyle::primary);
void setIcon(QAction* action, const QString& name, int size, TextStyle style = TextStyle::primary);
/// The same as a label's picture, `size` logical pixels square.
void setPixmap(QLabel* label, const QString& name, int size, TextStyle style = TextStyle::primary);

}  // namespace Symbols
}  // namespace quillmar
