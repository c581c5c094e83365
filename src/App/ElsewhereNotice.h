#pragma once

#include <QString>

namespace quillmar {

/// What a second start on another display shows there: the running instance showed itself (its
/// panel or a window of its own) on its own display, out of this person's sight, so a short
/// notice here says where it runs. It closes by itself after `kShownMs`, or at a click on its
/// button.
namespace ElsewhereNotice {

inline constexpr int kShownMs = 12000;

/// The notice's explanation, naming the display the running instance is on and what it showed
/// there ("its panel was opened"; empty: nothing).
QString message(const QString& runningDisplay, const QString& shown);
/// Shows the notice and returns once it has closed. Needs the application object.
void show(const QString& runningDisplay, const QString& shown);

}  // namespace ElsewhereNotice
}  // namespace quillmar
