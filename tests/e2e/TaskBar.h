#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

namespace quillmar::e2e {

class Session;

/// Starts one full-width xfce4-panel along the bottom edge (or the top one) holding only its
/// task list, grouped by app or with a button per window; the band it reserves, empty when it
/// did not come up. `pid`, when given, gets the panel's process.
QRect startTaskBar(Session& s, bool top = false, bool grouped = true, qint64* pid = nullptr);

/// Rests the pointer on `at` the way a person arrives there: from a little to the left.
void hover(Session& s, QPoint at);

/// Moves the pointer by an offset as a hand on a mouse does (a jump with `mousemove`
/// is not a motion the desktop reports to pointer watchers).
void nudgePointer(Session& s, int dx, int dy);

/// The row below xfce4-panel's bar where it stands on the top edge (0 when it does not).
int barBottomAtTheTop(Session& s);

/// The thin line that xfce4-panel's bar keeps along the top edge once it has hidden itself;
/// empty while the bar itself still stands there.
QRect hiddenBarLineAtTheTop(Session& s);

/// Hovers `button` until a window of the app opens against the bar's `band` (below a bar along
/// the top edge, above one along the bottom); its id, empty when none did. Between tries the
/// pointer leaves the bar.
QString openPreview(Session& s, QPoint button, const QRect& band);

/// Whether a window of the app that was not there before stands against the bar's `band` as the
/// preview does.
bool besideBand(Session& s, const QString& window, const QRect& band);

}  // namespace quillmar::e2e
